// The owners the desktop backend keeps its toolkit handles in: each reference taken is
// released exactly once, whichever way its owner ends.
#include <gtest/gtest.h>

#include <utility>

#include "shell/gtk/handles.hpp"

namespace {

using shell::detail::GErrorPtr;
using shell::detail::GObjectPtr;

// A plain object and a way to watch it go.
struct Watched {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    bool gone = false;
    Watched() {
        g_object_weak_ref(object, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &gone);
    }
    unsigned references() const { return gone ? 0 : g_atomic_int_get(&object->ref_count); }
};

TEST(GtkHandles, AdoptedAndReferencedObjectsAreReleasedOnce) {
    Watched w;
    {
        GObjectPtr<GObject> adopted(w.object);  // takes over the creator's reference
        EXPECT_EQ(w.references(), 1u);
        {
            auto lent = GObjectPtr<GObject>::ref(w.object);
            EXPECT_EQ(w.references(), 2u);
            GObjectPtr<GObject> moved = std::move(lent);
            EXPECT_FALSE(lent);
            EXPECT_EQ(moved.get(), w.object);
            EXPECT_EQ(w.references(), 2u);
        }
        EXPECT_EQ(w.references(), 1u);
        GObjectPtr<GObject> other = GObjectPtr<GObject>::ref(w.object);
        other = std::move(adopted);  // drops the reference `other` held before
        EXPECT_EQ(w.references(), 1u);
        EXPECT_FALSE(w.gone);
    }
    EXPECT_TRUE(w.gone);
    EXPECT_FALSE(GObjectPtr<GObject>::ref(nullptr));
}

TEST(GtkHandles, SinkingTakesOverAFloatingReference) {
    auto* floating = G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    bool gone = false;
    g_object_weak_ref(floating, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &gone);
    {
        auto owned = GObjectPtr<GObject>::sink(floating);
        EXPECT_FALSE(g_object_is_floating(owned.get()));
        EXPECT_EQ(g_atomic_int_get(&floating->ref_count), 1u);
    }
    EXPECT_TRUE(gone);
}

TEST(GtkHandles, AnErrorFromAnOutParameterIsFreedWithItsOwner) {
    GErrorPtr error;
    EXPECT_EQ(error.message("fallback"), "fallback");
    g_set_error_literal(error.out(), G_FILE_ERROR, G_FILE_ERROR_NOENT, "first");
    EXPECT_EQ(error.message("fallback"), "first");
    // Asking for the slot again frees what was there: an out-parameter must start empty.
    g_set_error_literal(error.out(), G_FILE_ERROR, G_FILE_ERROR_FAILED, "second");
    EXPECT_EQ(error.message(""), "second");
    EXPECT_TRUE(g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_FAILED));
}

}  // namespace
