// Printing a file on the server computer through its print service (CUPS): the file goes to
// the default destination, which turns it into what its printer takes.
#pragma once
#include <string_view>

namespace qirn {

// Hands the file (system path) to the default print destination under the title (UTF-8).
// The job's number; 0 when there is no destination, the print service cannot be reached, or
// no filter of the destination takes the file's kind.
int PrintOnDefaultPrinter(std::string_view file, std::string_view title);

}  // namespace qirn
