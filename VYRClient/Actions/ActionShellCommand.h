// ActionShellCommand: the commands of the action-script language. For now only the reset
// of the client settings' effective dates that a client reset asks for.
#pragma once

class ActionShellCommand {
public:
  // The effective dates of the "Client", "Sites" and "Administrators" settings go back
  // to none, so the next settings an action sends take effect whatever their date.
  static void ResetSettingsEffectiveDates();
};
