// Empties every process-wide piece of the content store (sites, advice list, caches,
// notation files, reading state) and the storage layout, as at process start, for the
// tests and benchmarks that build a store of their own.
#pragma once

#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/AdviceList/NewAdvisoryReceiver.h"
#include "VYRClient/AdvicePool/AdvicePool.h"
#include "VYRClient/AdvicePool/BackgroundAdviceEvaluation.h"
#include "VYRClient/AdvicePool/EasyBackgroundReceiver.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Message/MessageCache.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Notation/NotationFile.h"
#include "VYRClient/ServiceLoop/UIConnect.h"

namespace test_support {

inline void ResetContentStore() {
  if (AdvicePool::Exists()) AdvicePool::DestroyAll();
  Site::ReleaseAll();
  SiteMapHolder::ReleaseAll();
  NotationCache::DestroyTheNotationCache();
  MessageCache::DestroyTheMessageCache();
  NotationFile::ReleaseAll();
  AdviceList::ReleaseAll();
  AdviceListReceiver::ResetForTests();
  AdviceListReceiver::context = nullptr;
  NewAdvisoryReceiver::periods.Reset();
  EasyBackgroundReceiver::ResetForTests();
  BackgroundAdviceEvaluation::ResetForTests();
  ResetSpreadFactorForTests();
  ControlManager::ResetForTests();
  UIConnect::SetRemoveAdviceIndicesHook(nullptr);
  UIConnect::SetLocationRelevantHook(nullptr);
  Log::ResetForTests();
  StoragePath::ResetForTests();
}

}  // namespace test_support
