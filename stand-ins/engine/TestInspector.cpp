// A test inspector library: the version section an inspector library carries and one
// value the stand-in engine's "inspector" phrase asks it for. Built variants change the
// module name, the ranges, or leave a symbol undefined so that loading it fails.
#ifndef TEST_INSPECTOR_MODULE
#define TEST_INSPECTOR_MODULE "libTestInspector.so"
#endif
#ifndef TEST_INSPECTOR_CONTEXT_RANGE
#define TEST_INSPECTOR_CONTEXT_RANGE "17-17"
#endif
#ifndef TEST_INSPECTOR_LANGUAGE_RANGE
#define TEST_INSPECTOR_LANGUAGE_RANGE "1-1"
#endif

__attribute__((used, section("VersionStringResource"))) static const char cInspectorVersionStringResource[] =
    "ModuleName\0" TEST_INSPECTOR_MODULE
    "\0"
    "ContextRange\0" TEST_INSPECTOR_CONTEXT_RANGE
    "\0"
    "LanguageRegistrationRange\0" TEST_INSPECTOR_LANGUAGE_RANGE
    "\0"
    "FileDescription\0"
    "Test inspector library\0";

#ifdef TEST_INSPECTOR_UNDEFINED
// Defined nowhere: the loader refuses the library when it binds every symbol at once.
extern "C" const char* Test_Inspector_Missing_Function();
#endif

extern "C" __attribute__((visibility("default"))) const char* Test_Inspector_Value() {
#ifdef TEST_INSPECTOR_UNDEFINED
  return Test_Inspector_Missing_Function();
#else
  return "inspected by " TEST_INSPECTOR_MODULE;
#endif
}
