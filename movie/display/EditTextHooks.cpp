/*
 * Holds the installed table's address in one atomic pointer, null until set; the table itself is
 * not copied.
 */
#include "movie/display/EditTextHooks.h"

#include <atomic>

namespace vx {

namespace {
std::atomic<const TextFieldServices*> g_services{nullptr};
} // namespace

void installTextFieldServices(const TextFieldServices* services)
{
    g_services.store(services);
}

const TextFieldServices* textFieldServices()
{
    return g_services.load();
}

} // namespace vx
