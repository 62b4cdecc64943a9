// The action manager's holder of the master action site; actions themselves do not
// exist yet.
#include "VYRClient/Actions/ActionManager.h"

#include <gtest/gtest.h>

#include "tests/VYRClient/EvaluationFixture.h"

namespace {

using ActionManagerTest = client_test::EvaluationFixture;

TEST_F(ActionManagerTest, HoldsTheMasterActionSite) {
  ActionManager& actions = ActionManager::The();
  EXPECT_EQ(actions.GetActionSite(), nullptr);
  EXPECT_FALSE(actions.IsActionSite(nullptr));
  Site* action = MakeSite("actionsite", true);
  Site* other = MakeSite("other");
  ASSERT_NE(action, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(actions.IsActionSite(action));
  actions.SetActionSite(action);
  EXPECT_EQ(actions.GetActionSite(), action);
  EXPECT_TRUE(actions.IsActionSite(action));
  EXPECT_FALSE(actions.IsActionSite(other));
  EXPECT_FALSE(actions.IsActionSite(nullptr));
  actions.SetActionSite(nullptr);
  EXPECT_FALSE(actions.IsActionSite(action));
}

TEST_F(ActionManagerTest, NoActionRunsAndNoneIsCreatedOrDeleted) {
  ActionManager& actions = ActionManager::The();
  EXPECT_FALSE(actions.IsActiveAction());
  EXPECT_EQ(actions.CreateDeleteCount(), 0u);
  actions.ResetCreateDeleteCount();
  EXPECT_EQ(actions.CreateDeleteCount(), 0u);
}

}  // namespace
