// ActionManager: the holder of the action site, the site whose content files hold the
// actions and analyses and whose "__Local" folder keeps the analysis answers. The site
// is borrowed. Main thread only.
#pragma once

class Site;

class ActionManager {
public:
  static ActionManager& The();

  // Null until the agent names its action site.
  Site* GetActionSite() const { return actionSite; }
  void SetActionSite(Site* site) { actionSite = site; }
  bool IsActionSite(const Site* site) const { return site != nullptr && site == actionSite; }

private:
  ActionManager() = default;

  Site* actionSite = nullptr;
};
