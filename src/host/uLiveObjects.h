// A count of the COM objects this DLL has handed out and that are still
// alive (add-in objects, ribbon objects, event sinks): after a disconnection
// and the host's last release it is back where it started.
#pragma once

namespace mvn {

void ObjectCreated() noexcept;
void ObjectDestroyed() noexcept;
long LiveObjectCount() noexcept;

}  // namespace mvn
