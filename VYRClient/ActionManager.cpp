#include "VYRClient/ActionManager.h"

ActionManager& ActionManager::The() {
  static ActionManager manager;
  return manager;
}
