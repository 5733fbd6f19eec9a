#pragma once

namespace velmora {

// Which relation between the user and one employee an employee section or list shows.
enum class USERS_NAVIGATION_SECTION {
    ASSIGNED_TO_ME = 0, // tasks the employee authored and the user performs
    ORDERS_FROM_ME = 1, // tasks the user authored and the employee performs
    STAFF = 2, // tasks the employee performs, whoever the author
};

} // namespace velmora
