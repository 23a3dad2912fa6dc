// The throw-away certificates that the build makes for the local HTTPS test
// server, and the switch that makes this process trust their authority.
#pragma once

#include <string>

namespace pixharbor::test {

// PEM file of the test certificate authority.
std::string TestCaFile();

// A certificate and key pair for the test server.
struct ServerCertificate {
  std::string certFile;
  std::string keyFile;
};
// 127.0.0.1 and localhost, signed by the test authority.
ServerCertificate TrustedServerCertificate();
// Signed by the test authority, but for another host name.
ServerCertificate WrongHostServerCertificate();
// 127.0.0.1 and localhost, self-signed: no client trusts it.
ServerCertificate UntrustedServerCertificate();

// Points SSL_CERT_FILE at the test authority for this process and the
// processes it starts, so that the program's HTTP client trusts the test
// server like any server of the system's trust store.  Safe to call again.
void TrustTestCa();

}  // namespace pixharbor::test
