/*
 * Checks a registry that maps an item and a verb to an editor callback, and an item kind alone to
 * a pane factory. Each test fills its own registry before querying it, so nothing carries over
 * between tests. Opening an unregistered pair throws, while asking for an unregistered pane gives
 * null.
 */
#include "config_app/common/editor_registry.h"

#include <gtest/gtest.h>

#include "platform/com/com_error.h"

namespace corvalin::config_app {
namespace {

TEST(EditorRegistry, OpensTheRegisteredEditorWithTheContext) {
    EditorRegistry registry;
    std::string seen;
    // The callback writes to a local through a reference, which works because Open runs it before
    // returning; its outcome comes back as Open's own result.
    registry.RegisterEditor(EditorItem::Task, EditorVerb::Edit, [&](EditorContext& context) {
        seen = context.name;
        EditorOutcome outcome;
        outcome.saved = true;
        return outcome;
    });
    EditorContext context;
    context.name = "Nightly";
    EXPECT_TRUE(registry.HasEditor(EditorItem::Task, EditorVerb::Edit));
    EXPECT_FALSE(registry.HasEditor(EditorItem::Task, EditorVerb::New));
    EXPECT_TRUE(registry.Open(EditorItem::Task, EditorVerb::Edit, context).saved);
    EXPECT_EQ(seen, "Nightly");
}

TEST(EditorRegistry, AMissingEditorIsAnErrorWithAClearMessage) {
    EditorRegistry registry;
    EditorContext context;
    try {
        registry.Open(EditorItem::Database, EditorVerb::New, context);
        FAIL() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.description, "This version of Corvalin has no editor to add a new database.");
    }
    EXPECT_EQ(NotRegisteredMessage(EditorItem::Task, EditorVerb::Edit),
              "This version of Corvalin has no editor to edit the task.");
}

TEST(EditorRegistry, PanesAreKeptByItemKind) {
    EditorRegistry registry;
    EXPECT_EQ(registry.Pane(ekDatabase), nullptr);
    // This factory yields null, so the non-null Pane below must be the stored factory and not a
    // pane it made.
    registry.RegisterPane(ekDatabase, [](EditorContext&) -> ItemPane* { return nullptr; });
    EXPECT_TRUE(registry.HasPane(ekDatabase));
    EXPECT_NE(registry.Pane(ekDatabase), nullptr);
    EXPECT_FALSE(registry.HasPane(ekTask));
}

}  // namespace
}  // namespace corvalin::config_app
