#pragma once
// The shell speaks the base layer's failure values; the names are repeated here so that
// shell code and its callers can keep writing shell::Result.
#include "base/result.hpp"

namespace shell {

using base::Error;
using base::fail;
using base::Result;

}  // namespace shell
