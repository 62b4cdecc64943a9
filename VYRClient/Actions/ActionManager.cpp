#include "VYRClient/Actions/ActionManager.h"

ActionManager& ActionManager::The() {
  static ActionManager manager;
  return manager;
}

void ActionManager::ResetForTests() {
  ActionManager& manager = The();
  manager.actionSite = nullptr;
  manager.createDeleteCount = 0;
}
