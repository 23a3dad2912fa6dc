// The wording of every failure reason, and how the client's, the picture
// test's and the folder's outcomes become reasons.
#include "download/failure_reason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "download/file_name.h"
#include "platform/net/http_send.h"
#include "text/ascii_case.h"
#include "text/picture_format.h"

namespace pixharbor {
namespace {

// libcurl's code for a certificate that the trust store does not vouch
// for (CURLE_PEER_FAILED_VERIFICATION), and for a server that closed the
// connection without a word (CURLE_GOT_NOTHING); kept here so that this
// file needs no libcurl header.
constexpr int kCurlPeerFailedVerification = 60;
constexpr int kCurlGotNothing = 52;

std::string Seconds(long seconds) { return std::to_string(seconds) + " s"; }

// Zero fails the first test and reads "0 bytes". Only an exact multiple of 1048576 is shown in
// MiB, so no limit is ever rounded: 20971520 gives "20 MiB", while 1572864 (one and a half MiB)
// stays "1572864 bytes".
std::string Bytes(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1u << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// What the body was, after "not a JPEG or PNG picture (" (the formats of
// PictureFormatNames).
const char* ContentWords(ContentKind content) {
  // With no default label, a compiler that warns about unhandled enumerators points here when
  // ContentKind grows. The sentence after the switch serves the kinds that break out of it.
  switch (content) {
    case ContentKind::Empty:
      return "an empty file";
    case ContentKind::Html:
      return "an HTML page";
    case ContentKind::Svg:
      return "an SVG drawing";
    case ContentKind::Xml:
      return "an XML document";
    case ContentKind::Text:
      return "plain text";
    case ContentKind::Gif:
      return "a GIF picture";
    case ContentKind::Webp:
      return "a WebP picture";
    case ContentKind::Bmp:
      return "a BMP picture";
    case ContentKind::Tiff:
      return "a TIFF picture";
    case ContentKind::Ico:
      return "an icon file";
    case ContentKind::Avif:
      return "an AVIF or HEIF picture";
    case ContentKind::Pdf:
      return "a PDF document";
    case ContentKind::Picture:  // worded by NotPictureText with its format
    case ContentKind::Unknown:
      break;
  }
  return "data of an unknown kind";
}

// The format names come from the table of picture formats
// (text/picture_format.h): PictureFormatName for the format a body starts
// as, PictureFormatNames for those the picture test decodes.
std::string NotPictureText(const FailureReason& reason) {
  // The body began with a picture's signature and was dropped all the same, so "not a picture"
  // would mislead. What is left to tell apart is a name that led to the wrong decoder and data
  // that is itself bad.
  if (reason.content == ContentKind::Picture) {
    const std::string name(PictureFormatName(reason.format));
    // The decoder follows the name: a JPEG under a .png name is never tried
    // as a JPEG.
    const bool otherName = !reason.extension.empty() && FormatOfExtension(reason.extension) != reason.format;
    // The extension is stored without its dot, so the dot is added here. JPEG content with the
    // extension "png" ends as a JPEG picture under a .png name.
    if (otherName) return "a " + name + " picture under a ." + reason.extension + " name";
    // Also reached when the name has no extension: there is then no name to blame for the choice
    // of decoder.
    return "a " + name + " picture that is cut short or damaged";
  }
  return "not a " + PictureFormatNames() + " picture (" + ContentWords(reason.content) + ")";
}

// Words the errno that SaveFailureReason settled on. The cases with a plain cause get a sentence
// of their own; other numbers fall through to the system's text at the end.
std::string SaveText(const FailureReason& reason) {
  const std::string& folder = reason.folder;
  switch (reason.error) {
    case ENOENT:
      return "could not save: the folder " + folder + " does not exist";
    case ENOTDIR:
      return "could not save: " + folder + " is not a folder";
    case EACCES:
    case EPERM:
      return "could not save: no permission to write into the folder " + folder;
    case EROFS:
      return "could not save: the folder " + folder + " is on a read-only disk";
    case ENOSPC:
      return "could not save: the disk of the folder " + folder + " is full";
    case EDQUOT:
      return "could not save: the disk quota for the folder " + folder + " is used up";
    case ENAMETOOLONG:
      return "could not save: the name is too long for the folder " + folder;
    case EEXIST:
      return "could not save: every name for the file is taken in the folder " + folder;
    // EMFILE is the limit of the process and ENFILE that of the whole system. Neither has to do
    // with the folder, so this sentence leaves the folder out.
    case EMFILE:
    case ENFILE:
      return "could not save: too many files are open";
    case EIO:
      return "could not save: the disk of the folder " + folder + " reported an error";
    // Zero means that the cause is unknown. It must not reach strerror, whose text for 0 speaks of
    // success.
    case 0:
      return "could not save into the folder " + folder;
    default:
      break;
  }
  // Copied into a string at once: strerror may reuse its buffer on a later call, and the first
  // letter is changed below.
  std::string words = std::strerror(reason.error);
  // The system's text continues a sentence after a colon, so its capital goes: "Invalid argument"
  // becomes "invalid argument". Two capitals in a row are taken for an abbreviation and kept. The
  // size test comes before words[1] is looked at, so a text of one letter is lowered too. Only A
  // to Z count, which leaves the bytes of a translated, non-ASCII text alone.
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z' && (words.size() < 2 || words[1] < 'A' || words[1] > 'Z'))
    words[0] = LowerAscii(words[0]);
  return "could not save into the folder " + folder + ": " + words;
}

}  // namespace

// Each case reads only the facts that belong to its kind, so whoever builds a reason must fill
// those in: a timeout kind left at its defaults would read "0 s".
std::string ReasonText(const FailureReason& reason) {
  switch (reason.kind) {
    case FailureKind::BadAddress:
      return "the address cannot be fetched";
    case FailureKind::ProxyUnanswered:
      return "the proxy configuration did not answer within " + Seconds(reason.seconds);
    case FailureKind::HostNotFound:
      return "the host was not found";
    case FailureKind::Refused:
      return "the host refused the connection";
    case FailureKind::ProxyNotFound:
      return "could not reach the proxy " + reason.proxy + ": its name was not found";
    case FailureKind::ProxyUnreachable:
      return "could not reach the proxy " + reason.proxy;
    case FailureKind::ProxyRefused:
      // A status is there only when the proxy answered CONNECT. With 407 the text says that the
      // proxy answered 407 instead of connecting; with 0 it names no number.
      if (reason.status != 0)
        return "the proxy " + reason.proxy + " answered " + std::to_string(reason.status) +
               " instead of connecting to the host";
      return "the proxy " + reason.proxy + " did not connect to the host";
    case FailureKind::PrivateAddress:
      return "refused: a private network address";
    case FailureKind::InsecureRedirect:
      return "refused: a redirect from https to http";
    case FailureKind::UserInformation:
      return "refused: the address holds a user name or password";
    case FailureKind::ConnectTimeout:
      // Through a proxy the time runs until the tunnel to the host is open,
      // so either may have kept it waiting.
      if (!reason.proxy.empty())
        return "no answer through the proxy " + reason.proxy + " within " + Seconds(reason.seconds);
      return "no answer from the host within " + Seconds(reason.seconds);
    case FailureKind::Unanswered:
      return "the host took the request but sent no answer within " + Seconds(reason.seconds);
    case FailureKind::Stalled:
      return "the host stopped sending for " + Seconds(reason.seconds);
    case FailureKind::TooSlow:
      return "the host sent too slowly: less than " + Bytes(reason.bytes) + " in " + Seconds(reason.seconds);
    case FailureKind::TooLong:
      return "the download took longer than " + Seconds(reason.seconds);
    case FailureKind::Tls:
      // Only this code gets its own wording, since it points at the certificate; the other TLS
      // failures share the general sentence, which leaves the code out.
      if (reason.curlCode == kCurlPeerFailedVerification)
        return "the secure connection failed: the server's certificate is not trusted";
      return "the secure connection failed";
    case FailureKind::TooBig:
      return "the file is larger than " + Bytes(reason.bytes);
    case FailureKind::TooManyRedirects:
      return "redirected too many times";
    case FailureKind::ConnectionLost:
      if (reason.curlCode == kCurlGotNothing) return "the server closed the connection without answering";
      return "the connection broke off";
    case FailureKind::Abandoned:
      return "given up";
    case FailureKind::FetchFailed:
      return "the download failed (libcurl error " + std::to_string(reason.curlCode) + ")";
    case FailureKind::HttpStatus:
      return "the server answered " + std::to_string(reason.status);
    case FailureKind::NotPicture:
      return NotPictureText(reason);
    case FailureKind::EmptyPage:
      return "the server answered with an empty page";
    case FailureKind::NoAddresses:
      return "no picture addresses on this page";
    case FailureKind::CannotSave:
      return SaveText(reason);
  }
  return "failed";
}

FailureReason FetchFailureReason(const HttpSend& client) {
  FailureReason reason;
  // Kept for every kind, although ReasonText looks at it only for Tls, ConnectionLost and
  // FetchFailed. Comparing reasons takes in all fields, so two with the same wording can still be
  // unequal.
  reason.curlCode = client.LastCurlCode();
  switch (client.LastFailure()) {
    case HttpFailure::Unsendable:
      reason.kind = FailureKind::BadAddress;
      break;
    case HttpFailure::ProxyUnanswered:
      reason.kind = FailureKind::ProxyUnanswered;
      // This bound and those below are read from the client itself, so the sentence shows the
      // limit that held for this request even where a client was given other values.
      reason.seconds = client.ProxyLookupSeconds;
      break;
    case HttpFailure::NameNotFound:
      reason.kind = FailureKind::HostNotFound;
      break;
    case HttpFailure::Refused:
      reason.kind = FailureKind::Refused;
      break;
    case HttpFailure::ProxyNotFound:
      reason.kind = FailureKind::ProxyNotFound;
      reason.proxy = client.LastProxy();
      break;
    case HttpFailure::ProxyUnreachable:
      reason.kind = FailureKind::ProxyUnreachable;
      reason.proxy = client.LastProxy();
      break;
    case HttpFailure::ProxyRefused:
      reason.kind = FailureKind::ProxyRefused;
      reason.proxy = client.LastProxy();
      reason.status = client.LastProxyAnswer();
      break;
    case HttpFailure::PrivateAddress:
      reason.kind = FailureKind::PrivateAddress;
      break;
    case HttpFailure::InsecureRedirect:
      reason.kind = FailureKind::InsecureRedirect;
      break;
    case HttpFailure::UserInformation:
      reason.kind = FailureKind::UserInformation;
      break;
    case HttpFailure::ConnectTimeout:
      reason.kind = FailureKind::ConnectTimeout;
      reason.seconds = client.ConnectTimeoutSeconds;
      // An empty proxy makes ReasonText blame the host alone; a named one makes it say that the
      // wait went through the proxy.
      reason.proxy = client.LastProxy();
      break;
    case HttpFailure::Unanswered:
      reason.kind = FailureKind::Unanswered;
      // The same bound as for Stalled below; the two kinds differ in whether an answer had begun.
      reason.seconds = client.StallTimeoutSeconds;
      break;
    case HttpFailure::Stalled:
      reason.kind = FailureKind::Stalled;
      reason.seconds = client.StallTimeoutSeconds;
      break;
    case HttpFailure::TooSlow:
      reason.kind = FailureKind::TooSlow;
      reason.seconds = client.LowSpeedSeconds;
      reason.bytes = client.LowSpeedBytes;
      break;
    case HttpFailure::TotalTimeout:
      reason.kind = FailureKind::TooLong;
      reason.seconds = client.TotalTimeoutSeconds;
      break;
    case HttpFailure::Tls:
      reason.kind = FailureKind::Tls;
      break;
    case HttpFailure::TooBig:
      reason.kind = FailureKind::TooBig;
      reason.bytes = client.MaxBodyBytes;
      break;
    case HttpFailure::TooManyRedirects:
      reason.kind = FailureKind::TooManyRedirects;
      break;
    case HttpFailure::ConnectionLost:
      reason.kind = FailureKind::ConnectionLost;
      break;
    case HttpFailure::Abandoned:
      reason.kind = FailureKind::Abandoned;
      break;
    // None of these has a wording of its own, so the user is shown the libcurl code instead.
    case HttpFailure::None:
    case HttpFailure::BodyRefused:
    case HttpFailure::Other:
      reason.kind = FailureKind::FetchFailed;
      break;
  }
  return reason;
}

FailureReason DroppedBodyReason(long status, std::string_view head, std::uint64_t size,
                                const std::string& nameForDecoder) {
  FailureReason reason;
  // Tested before the body is looked at: a 404 that carries an HTML page is reported as 404, while
  // the same page under 200 is reported as an HTML page.
  if (status >= 400) {
    reason.kind = FailureKind::HttpStatus;
    reason.status = status;
    return reason;
  }
  reason.kind = FailureKind::NotPicture;
  reason.content = ContentKindOf(head, size);
  if (reason.content == ContentKind::Picture) reason.format = FormatOfSignature(head);
  // Taken from the name the decoder was given, not from the address, because NotPictureText
  // compares it with the format of the content.
  reason.extension = FileExtension(nameForDecoder);
  return reason;
}

// Probes the folder after the failed step, so it tells the folder's state at this moment. A fault
// found there takes precedence over the caller's error.
FailureReason SaveFailureReason(const std::string& folder, int error) {
  FailureReason reason;
  reason.kind = FailureKind::CannotSave;
  // Final slashes are cut for the wording, but the last character stays: "/x/y//" becomes "/x/y",
  // and "//" becomes "/" rather than nothing.
  reason.folder = folder;
  while (reason.folder.size() > 1 && reason.folder.back() == '/') reason.folder.pop_back();
  // An empty folder is probed as the current directory, because stat fails with ENOENT on an empty
  // path.
  const std::string path = reason.folder.empty() ? std::string(".") : reason.folder;
  struct stat status {};
  // stat follows symbolic links, so a link to a folder counts as a folder and a dangling link as
  // missing.
  if (::stat(path.c_str(), &status) != 0) {
    // Read straight after the call, before anything else can change errno. It need not be ENOENT:
    // a parent folder that may not be searched gives EACCES.
    reason.error = errno;
  } else if (!S_ISDIR(status.st_mode)) {
    // Set by hand, since stat succeeded and left no error. This test must precede the access
    // check, which a writable, executable plain file would pass.
    reason.error = ENOTDIR;
  } else if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    // Creating a file takes both write and search permission on its folder. AT_EACCESS checks with
    // the effective user and group, as opening a file does; a read-only file system shows up here
    // as EROFS.
    reason.error = errno;
  } else {
    // The folder itself passes, so the step's own errno stands: a full disk (ENOSPC), for one, is
    // not noticed by the probes above.
    reason.error = error;
  }
  return reason;
}

std::optional<FailureReason> SearchFailureReason(const HttpSend& client) {
  // A failed fetch is settled first, so the status and the document are judged only for a request
  // that ran to its end.
  if (client.LastFailure() != HttpFailure::None) return FetchFailureReason(client);
  FailureReason reason;
  // Comes before the test for an empty body: a 503 without a body is reported as 503, not as an
  // empty page.
  if (client.ResultCode >= 400) {
    reason.kind = FailureKind::HttpStatus;
    reason.status = client.ResultCode;
    return reason;
  }
  if (client.Document.empty()) {
    reason.kind = FailureKind::EmptyPage;
    return reason;
  }
  // Says only that a body came with a status below 400. Whether it holds any picture address is
  // not looked at here; NoAddresses is the kind for that.
  return std::nullopt;
}

}  // namespace pixharbor
