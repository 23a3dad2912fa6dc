// Paths of the build's test certificates, compiled in by the build.
#include "test_certificates.h"

#include <stdlib.h>

#include <stdexcept>

namespace pixharbor::test {

std::string TestCaFile() { return PIXHARBOR_TEST_CA_FILE; }

ServerCertificate TrustedServerCertificate() {
  return {PIXHARBOR_TEST_SERVER_CERT_FILE, PIXHARBOR_TEST_SERVER_KEY_FILE};
}

// MakeServer sets up trust only for kHttps, so a test in which the name alone should fail must
// call TrustTestCa itself.
ServerCertificate WrongHostServerCertificate() {
  return {PIXHARBOR_TEST_WRONG_HOST_CERT_FILE, PIXHARBOR_TEST_WRONG_HOST_KEY_FILE};
}

ServerCertificate UntrustedServerCertificate() {
  return {PIXHARBOR_TEST_UNTRUSTED_CERT_FILE, PIXHARBOR_TEST_UNTRUSTED_KEY_FILE};
}

void TrustTestCa() {
  // The 1 replaces an SSL_CERT_FILE inherited from the environment, which would otherwise stay in
  // force.
  if (::setenv("SSL_CERT_FILE", PIXHARBOR_TEST_CA_FILE, 1) != 0)
    throw std::runtime_error("setenv SSL_CERT_FILE failed");
}

}  // namespace pixharbor::test
