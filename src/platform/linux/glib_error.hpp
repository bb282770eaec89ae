// The owner of a GLib error, for the backends that reach the desktop's services through
// GLib-based client libraries (polkit, the secret store).
#pragma once

#include <glib.h>

#include <memory>

namespace platform {

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

}  // namespace platform
