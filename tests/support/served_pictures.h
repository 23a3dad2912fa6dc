// The pictures of a download run as the benchmarks serve them, from the
// local test server or from a model host, and the list of their addresses
// as the tools compared with the run read it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pixharbor::test {

class ModelHost;
class TestServer;

// Serves `count` small PNG pictures, each different (16 to 65 pixels wide,
// 16 high), at /pictures/p0.png, /pictures/p1.png, ...; returns their
// addresses in that order.
std::vector<std::string> ServeRunPictures(TestServer& server, int count);
std::vector<std::string> ServeRunPictures(ModelHost& host, int count);

// Writes the addresses one a line, as `wget -i` and `aria2c -i` read them.
void WriteAddressList(const std::filesystem::path& file, const std::vector<std::string>& addresses);

}  // namespace pixharbor::test
