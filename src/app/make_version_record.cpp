// Build tool: writes the program's version record for a version given as
// "major.minor.release.build" to a file.
//   make_version_record 1.4.10.0 out.bin
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/version_record.h"

// Turns the version argument into four numbers, builds one record from them and writes its bytes
// to the output path. Exit status 2 means bad arguments, found before the output file is touched;
// 1 means the file could not be written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_version_record VERSION OUTPUT\n";
    return 2;
  }
  pixharbor::FourPartVersion v;
  unsigned a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  if (std::sscanf(argv[1], "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 65535 || b > 65535 || c > 65535 ||
      d > 65535) {
    std::cerr << "make_version_record: bad version " << argv[1] << "\n";
    return 2;
  }
  v = {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(c),
       static_cast<std::uint16_t>(d)};
  // Made from the parsed numbers, so the string table and the fixed part come from the same
  // values.
  const std::string text = pixharbor::VersionText(v);
  pixharbor::VersionRecordContents contents{v,
                                            v,
                                            {{"CompanyName", "Corvanti"},
                                             {"FileDescription", "Pixharbor image search and download"},
                                             {"FileVersion", text},
                                             {"InternalName", "pixharbor"},
                                             {"OriginalFilename", "pixharbor"},
                                             {"ProductName", "Pixharbor"},
                                             {"ProductVersion", text},
                                             {"Comments", text}}};
  const auto bytes = pixharbor::WriteVersionRecord(contents);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state that the write does not clear, so it is
  // reported here.
  return out ? 0 : 1;
}
