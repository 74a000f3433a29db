#include "AIBackendFixture.h"

#include "Services/AI/OnDeviceModelBackend.h"
#include "Services/AI/ClaudeService.h"
#include "Services/AI/ModelAvailabilityChecker.h"
#include "Services/AI/OpenAIBackend.h"
#include "Support/LogCapture.h"

#include <nlohmann/json.hpp>

using namespace ombrel;
using ReconcileKind = ModelReconcileOutcome::Kind;

namespace {
class ModelResolutionTest : public test::AIBackendTest {};
}  // namespace

TEST_F(ModelResolutionTest, EffectiveModelAndReconcile) {
    const auto light = ModelRoles::claudeLightTask();
    EXPECT_EQ(ModelResolution::effectiveModel(light, std::nullopt), "claude-haiku-4-5-20251001");
    EXPECT_EQ(ModelResolution::effectiveModel(light, ModelOverride{"X", "claude-haiku-4-5-20251001", Date::now()}), "X");
    EXPECT_EQ(ModelResolution::effectiveModel(light, ModelOverride{"X", "claude-haiku-3", Date::now()}),
              "claude-haiku-4-5-20251001");

    struct Case {
        ModelRole role;
        std::set<std::string> live;
        ModelReconcileOutcome expected;
    };
    const Case cases[] = {
        {ModelRoles::claudeAssistAnalysis(), {"claude-opus-4-6", "claude-opus-4-7"}, {ReconcileKind::substitute, "claude-opus-4-7"}},
        {ModelRoles::claudeAssistAnalysis(), {"claude-opus-4-8"}, {ReconcileKind::defaultAvailable, ""}},
        {ModelRoles::claudeAssistAnalysis(), {}, {ReconcileKind::noneAvailable, ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(ModelResolution::reconcile(c.role, c.live), c.expected) << c.role.key;

    struct Family {
        ModelRole role;
        std::set<std::string> live;
        std::optional<std::string> expected;
    };
    const Family families[] = {
        {ModelRoles::claudeLightTask(), {"claude-haiku-4-6-20260301", "claude-opus-4-8"}, "claude-haiku-4-6-20260301"},
        {ModelRoles::claudeLightTask(), {"claude-haiku-4-5-20260101", "claude-haiku-5"}, "claude-haiku-4-5-20260101"},
        {ModelRoles::claudeLightTask(), {"claude-opus-4-8", "claude-sonnet-5"}, std::nullopt},
        {ModelRoles::openaiLightTask(), {"gpt-5.4-mini-2026-02-01", "gpt-5.5"}, "gpt-5.4-mini-2026-02-01"},
        {ModelRoles::openaiLightTask(), {"gpt-4o"}, std::nullopt},
    };
    for (const auto& f : families) EXPECT_EQ(ModelResolution::familyFallback(f.role, f.live), f.expected);
}

TEST_F(ModelResolutionTest, ResolverPersistsReadsAndForgets) {
    const auto assist = ModelRoles::claudeAssistAnalysis();
    const auto agent = ModelRoles::claudeAgentLoop();
    resolver.recordSubstitute(assist, "claude-opus-4-7");
    resolver.recordSubstitute(agent, "claude-opus-4-8");
    EXPECT_EQ(*resolver.activeNotice({assist, agent}),
              "⚠️ 'claude-opus-4-8' is unavailable — temporarily using 'claude-opus-4-7'. Update Ombrel for the latest.");

    ModelResolver reread(defaults);  // a later run reads what was stored
    EXPECT_EQ(reread.effectiveModel(assist), "claude-opus-4-7");

    resolver.clearOverride(assist);
    resolver.clearOverride(agent);
    const auto stored = defaults.value(ModelResolver::kStoreKey);
    defaults.set(ModelResolver::kStoreKey, "sentinel");
    resolver.clearOverride(assist);  // nothing to clear: nothing written
    EXPECT_EQ(defaults.stringValue(ModelResolver::kStoreKey), "sentinel");
    EXPECT_EQ(*stored, nlohmann::json("{}"));

    defaults.set(ModelResolver::kStoreKey,
                 R"({"claude.lightTask":{"substitute":"x","replacedDefault":"claude-haiku-4-5-20251001"}})");
    ModelResolver unreadable(defaults);  // no "decidedAt": the whole map is dropped
    EXPECT_EQ(unreadable.effectiveModel(ModelRoles::claudeLightTask()), "claude-haiku-4-5-20251001");
}

TEST_F(ModelResolutionTest, AvailabilityCheckRecordsSubstitutesAndNotices) {
    server.setAnthropicKey("sk-ant-k");
    auto claude = std::make_shared<ClaudeService>("sk-ant-k", endpoints(), client, resolver);
    struct Case {
        const char* name;
        std::vector<std::string> live;
        std::optional<std::string> notice;
        std::string lightModel;
    };
    const Case cases[] = {
        {"everything live", {"claude-haiku-4-5-20251001", "claude-opus-4-8", "claude-sonnet-5"}, std::nullopt,
         "claude-haiku-4-5-20251001"},
        {"opus retired", {"claude-haiku-4-5-20251001", "claude-opus-4-7", "claude-sonnet-5"},
         "⚠️ 'claude-opus-4-8' is unavailable — temporarily using 'claude-opus-4-7'. Update Ombrel for the latest.",
         "claude-haiku-4-5-20251001"},
        {"haiku retired, a newer haiku listed", {"claude-haiku-4-6", "claude-opus-4-8", "claude-sonnet-5"},
         "⚠️ 'claude-haiku-4-5-20251001' is unavailable — temporarily using 'claude-haiku-4-6'. Update Ombrel for the "
         "latest.",
         "claude-haiku-4-6"},
        {"haiku gone for good", {"claude-opus-4-7", "claude-sonnet-5"},
         "⚠️ Ombrel's AI model 'claude-haiku-4-5-20251001' is unavailable and no fallback was found. Update Ombrel or "
         "check your provider.",
         "claude-haiku-4-5-20251001"},
        {"empty list", {},
         "⚠️ Ombrel's AI model 'claude-haiku-4-5-20251001' is unavailable and no fallback was found. Update Ombrel or "
         "check your provider.",
         "claude-haiku-4-5-20251001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setModels(c.live);
        auto outcome = run(ModelAvailabilityChecker::reconcile(claude, resolver));
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(*outcome.value, c.notice);
        EXPECT_EQ(resolver.effectiveModel(ModelRoles::claudeLightTask()), c.lightModel);
    }

    // A failed list changes nothing and repeats the notice in force.
    server.setOpenAIKey("sk-o");
    resolver.recordSubstitute(ModelRoles::openaiLightTask(), "gpt-5.4-nano");
    auto openai = std::make_shared<OpenAIBackend>("sk-wrong", endpoints(), client, resolver);
    test::LogCapture log;
    auto failed = run(ModelAvailabilityChecker::reconcile(openai, resolver));
    ASSERT_TRUE(failed.value);
    EXPECT_EQ(*failed.value, ModelResolver::substituteNotice("gpt-5.4-mini", "gpt-5.4-nano"));

    // The on-device backend has no roles: nothing is asked.
    OnDeviceModelStatus status;
    auto local = std::make_shared<OnDeviceModelBackend>(endpoints(), client, status);
    const auto before = server.requestsTo("/v1/models").size();
    auto none = run(ModelAvailabilityChecker::reconcile(local, resolver));
    ASSERT_TRUE(none.value);
    EXPECT_FALSE(*none.value);
    EXPECT_EQ(server.requestsTo("/v1/models").size(), before);
}
