// The force list of every front end (velmora-batch, velmora-study, the Python module):
// items separated by ',', each a force's name (kForceRows: drag, brownian, ...) in lower
// case, each at most once, no blanks and no empty item; "none" alone switches every force off.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/RunInputs.h"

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

// The list that reads back as forces: "drag,brownian,gravity" in Force order, or "none".
// The study's forces cell and every command line written for a rerun use it.
std::string FormatForceList(ForceSet forces);

// Every force's name in Force order, joined by separator with lastSeparator before the last:
// ForceNameList(", ", " and ") gives "drag, brownian, gravity, saffman and virtualmass".
std::string ForceNameList(std::string_view separator, std::string_view lastSeparator);

}  // namespace velmora
