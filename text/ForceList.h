// The force list of every front end (velmora-batch, velmora-study, the Python module):
// items separated by ',', each one of drag, brownian, gravity, saffman, virtualmass in lower
// case, each at most once, no blanks and no empty item; "none" alone switches every force off.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/RunHost.h"

namespace velmora {

// Reads a comma list such as "drag,brownian" or "none" into forces. Returns the reason the
// text is no force list, for the caller to put after the option's name ("--forces: "):
//   empty item in 'drag,'
//   'drag' is given twice
//   'none' stands alone, not in 'none,drag'
//   unknown force 'Drag' (drag, brownian, gravity, saffman, virtualmass or none)
//   no force given (none for no forces)
// or an empty string, when forces holds the list's switches.
std::string ReadForceList(std::string_view list, ForceSet& forces);

// The same rule for names given one by one (a Python sequence): each name is one item, so a
// name with a comma in it is an unknown force; the messages quote the names joined by ','.
std::string ReadForceNames(const std::vector<std::string>& names, ForceSet& forces);

}  // namespace velmora
