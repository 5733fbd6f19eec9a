#pragma once

#include "Core/Database/Row.h"

#include <QByteArray>

namespace velmora {

// A digest of every value of `rows` with its storage class, and of the column names: equal rows
// give equal digests, so a reader that keeps only the digest still knows when a new result
// equals the last one (the database queue's observations, the day planner). Any thread.
QByteArray digestOf(const Rows &rows);

} // namespace velmora
