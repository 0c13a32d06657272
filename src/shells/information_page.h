// The address of the maker's information page that the pharmacy shell asks at its start, declared
// without the window toolkit for the installation check. Defined beside the information view
// (panels/information_view.cpp), which also declares it.
#pragma once

#include <string>

namespace shells::panels {

// ORVALIMA_INFORMATION_PAGE when it is set (also when empty: no page then answers), else the
// maker's address.
std::string informationPageAddress();

}  // namespace shells::panels
