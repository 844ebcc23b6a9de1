// The print service's client calls: the default destination and one print job a file.
#include "office/print_job.h"

#include <cups/cups.h>

#include <string>

namespace qirn {

int PrintOnDefaultPrinter(std::string_view file, std::string_view title) {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (dest == nullptr) return 0;
  const std::string path(file), name(title);
  const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, dest->name, path.c_str(), name.c_str(),
                                 dest->num_options, dest->options);
  cupsFreeDests(1, dest);
  return job;
}

}  // namespace qirn
