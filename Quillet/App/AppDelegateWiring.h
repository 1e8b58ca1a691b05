#pragma once

#include "Quillet/App/AppDelegatePorts.h"

#include <memory>

// The real objects behind the delegate's ports, as the application runs them.
namespace AppDelegateWiring {

std::unique_ptr<CoordinatorPort> makeCoordinator();
// The editor window controller for the coordinator, with the Help commands on its window.
std::unique_ptr<WindowControllerPort> makeMainWindow(CoordinatorPort *coordinator);

} // namespace AppDelegateWiring
