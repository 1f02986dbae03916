/*
 * A process-wide atomic count that each COM object's constructor raises and its destructor lowers.
 */
#include "host/uLiveObjects.h"

#include <atomic>

namespace mvn {

namespace {
std::atomic<long> GLiveObjects{0};
}  // namespace

void ObjectCreated() noexcept { ++GLiveObjects; }
void ObjectDestroyed() noexcept { --GLiveObjects; }
long LiveObjectCount() noexcept { return GLiveObjects.load(); }

}  // namespace mvn
