// The wording of every failure reason: one table of whole sentences, each
// with placeholders for its facts and marked for translation, and the
// choice of a reason's row.
#include <cerrno>
#include <cstring>

#include "failures/failure_reason.h"
#include "failures/placeholders.h"
#include "failures/translation.h"
#include "platform/files/path_folder.h"
#include "text/ascii_case.h"
#include "text/picture_format.h"

namespace pixharbor {
namespace {

constexpr int Net(HttpFailure kind) { return static_cast<int>(kind); }

using K = FailureKind;
using H = HttpFailure;

// The placeholders: {seconds}, {size} (a number of bytes or MiB), {status},
// {code} (libcurl's), {proxy}, {folder}, {parent} (the folder a folder
// would be made in, ending in "/"), {format} (the name of a format of the
// picture test, PictureFormatName in text/picture_format.h), {extension},
// {content} (what a body that is no picture holds), {error} (the system's
// words for an errno) and {error_number}.
constexpr FailureRow kRows[] = {
    // TRANSLATORS: a word in braces stands for a fact put in as the program
    // shows the sentence; keep it as it is, in the place the language wants.
    {K::Fetch, Net(H::None), 0, N_("the download failed (libcurl error {code})")},
    {K::Fetch, Net(H::Unsendable), 0, N_("the address cannot be fetched")},
    {K::Fetch, Net(H::ProxyUnanswered), 0, N_("the proxy configuration did not answer within {seconds} s")},
    {K::Fetch, Net(H::NameNotFound), 0, N_("the host was not found")},
    {K::Fetch, Net(H::Refused), 0, N_("the host refused the connection")},
    {K::Fetch, Net(H::ProxyNotFound), 0, N_("could not reach the proxy {proxy}: its name was not found")},
    {K::Fetch, Net(H::ProxyUnreachable), 0, N_("could not reach the proxy {proxy}")},
    {K::Fetch, Net(H::ProxyRefused), 0, N_("the proxy {proxy} did not connect to the host")},
    {K::Fetch, Net(H::ProxyRefused), 1, N_("the proxy {proxy} answered {status} instead of connecting to the host")},
    {K::Fetch, Net(H::PrivateAddress), 0, N_("refused: a private network address")},
    {K::Fetch, Net(H::InsecureRedirect), 0, N_("refused: a redirect from https to http")},
    {K::Fetch, Net(H::UserInformation), 0, N_("refused: the address holds a user name or password")},
    {K::Fetch, Net(H::ConnectTimeout), 0, N_("no answer from the host within {seconds} s")},
    {K::Fetch, Net(H::ConnectTimeout), 1, N_("no answer through the proxy {proxy} within {seconds} s")},
    {K::Fetch, Net(H::Unanswered), 0, N_("the host took the request but sent no answer within {seconds} s")},
    {K::Fetch, Net(H::Stalled), 0, N_("the host stopped sending for {seconds} s")},
    {K::Fetch, Net(H::TooSlow), 0, N_("the host sent too slowly: less than {size} in {seconds} s")},
    {K::Fetch, Net(H::TotalTimeout), 0, N_("the download took longer than {seconds} s")},
    {K::Fetch, Net(H::Tls), 0, N_("the secure connection failed")},
    {K::Fetch, Net(H::Untrusted), 0, N_("the secure connection failed: the server's certificate is not trusted")},
    {K::Fetch, Net(H::TooBig), 0, N_("the file is larger than {size}")},
    {K::Fetch, Net(H::BodyRefused), 0, N_("the download failed (libcurl error {code})")},
    {K::Fetch, Net(H::Abandoned), 0, N_("given up")},
    {K::Fetch, Net(H::TooManyRedirects), 0, N_("redirected too many times")},
    {K::Fetch, Net(H::ConnectionLost), 0, N_("the connection broke off")},
    {K::Fetch, Net(H::ClosedUnanswered), 0, N_("the server closed the connection without answering")},
    {K::Fetch, Net(H::Other), 0, N_("the download failed (libcurl error {code})")},

    {K::HttpStatus, kAnyDetail, 0, N_("the server answered {status}")},
    {K::NotPicture, kNoJpegOrPng, 0, N_("not a JPEG or PNG picture ({content})")},
    {K::NotPicture, kDamaged, 0, N_("a {format} picture that is cut short or damaged")},
    {K::NotPicture, kUnderOtherName, 0, N_("a {format} picture under a .{extension} name")},
    {K::EmptyPage, kAnyDetail, 0, N_("the server answered with an empty page")},
    {K::NoAddresses, kAnyDetail, 0, N_("no picture addresses on this page")},

    {K::CannotSave, ENOENT, 0, N_("could not save: the folder {folder} does not exist")},
    {K::CannotSave, ENOTDIR, 0, N_("could not save: {folder} is not a folder")},
    {K::CannotSave, EACCES, 0, N_("could not save: no permission to write into the folder {folder}")},
    {K::CannotSave, EPERM, 0, N_("could not save: no permission to write into the folder {folder}")},
    {K::CannotSave, EROFS, 0, N_("could not save: the folder {folder} is on a read-only disk")},
    {K::CannotSave, ENOSPC, 0, N_("could not save: the disk of the folder {folder} is full")},
    {K::CannotSave, EDQUOT, 0, N_("could not save: the disk quota for the folder {folder} is used up")},
    {K::CannotSave, ENAMETOOLONG, 0, N_("could not save: the name is too long for the folder {folder}")},
    {K::CannotSave, EEXIST, 0, N_("could not save: every name for the file is taken in the folder {folder}")},
    {K::CannotSave, EMFILE, 0, N_("could not save: too many files are open")},
    {K::CannotSave, ENFILE, 0, N_("could not save: too many files are open")},
    {K::CannotSave, EIO, 0, N_("could not save: the disk of the folder {folder} reported an error")},
    {K::CannotSave, 0, 0, N_("could not save into the folder {folder}")},
    {K::CannotSave, kAnyDetail, 0, N_("could not save into the folder {folder}: {error}")},

    {K::NoFolder, kAnyDetail, 0, N_("no output folder: type the folder to save into")},
    {K::OwnFolder, kAnyDetail, 0, N_("not saving into the program's own folder {folder}")},
    {K::CannotMakeFolder, ENOENT, 0, N_("cannot make the folder {folder}: the folder {parent} does not exist")},
    {K::CannotMakeFolder, ENOTDIR, 0, N_("cannot make the folder {folder}: a part of {parent} is not a folder")},
    {K::CannotMakeFolder, EROFS, 0, N_("cannot make the folder {folder}: the disk is read-only")},
    {K::CannotMakeFolder, EACCES, 0, N_("cannot make the folder {folder}: no permission to make folders in {parent}")},
    {K::CannotMakeFolder, EPERM, 0, N_("cannot make the folder {folder}: no permission to make folders in {parent}")},
    {K::CannotMakeFolder, ENOSPC, 0, N_("cannot make the folder {folder}: the disk is full")},
    {K::CannotMakeFolder, EDQUOT, 0, N_("cannot make the folder {folder}: the disk is full")},
    {K::CannotMakeFolder, ENAMETOOLONG, 0, N_("cannot make the folder {folder}: the name is too long")},
    {K::CannotMakeFolder, kAnyDetail, 0, N_("cannot make the folder {folder}: error {error_number}")},
    {K::CannotOpenFolder, ENOTDIR, 0, N_("cannot open the folder {folder}: it is not a folder")},
    {K::CannotOpenFolder, ENOENT, 0, N_("cannot open the folder {folder}: it does not exist")},
    {K::CannotOpenFolder, EACCES, 0, N_("cannot open the folder {folder}: no permission")},
    {K::CannotOpenFolder, EPERM, 0, N_("cannot open the folder {folder}: no permission")},
    {K::CannotOpenFolder, ELOOP, 0, N_("cannot open the folder {folder}: too many links")},
    {K::CannotOpenFolder, kAnyDetail, 0, N_("cannot open the folder {folder}: error {error_number}")},
};

// What a body that is no picture holds, for {content}.
const char* ContentWords(ContentKind content) {
  switch (content) {
    case ContentKind::Empty:
      return N_("an empty file");
    case ContentKind::Html:
      return N_("an HTML page");
    case ContentKind::Svg:
      return N_("an SVG drawing");
    case ContentKind::Xml:
      return N_("an XML document");
    case ContentKind::Text:
      return N_("plain text");
    case ContentKind::Gif:
      return N_("a GIF picture");
    case ContentKind::Webp:
      return N_("a WebP picture");
    case ContentKind::Bmp:
      return N_("a BMP picture");
    case ContentKind::Tiff:
      return N_("a TIFF picture");
    case ContentKind::Ico:
      return N_("an icon file");
    case ContentKind::Avif:
      return N_("an AVIF or HEIF picture");
    case ContentKind::Pdf:
      return N_("a PDF document");
    case ContentKind::Picture:  // worded by the rows of its own cases
    case ContentKind::Unknown:
      break;
  }
  return N_("data of an unknown kind");
}

// The case of a body that is no picture.  The decoder follows the name: a
// JPEG under a .png name is never tried as a JPEG.
int NotPictureCase(const FailureReason& reason) {
  if (reason.content != ContentKind::Picture) return kNoJpegOrPng;
  const bool otherName = !reason.extension.empty() && FormatOfExtension(reason.extension) != reason.format;
  return otherName ? kUnderOtherName : kDamaged;
}

// The row of `kind` for the case `detail` and `variant`, else the kind's
// row for every other case; null when there is neither.
const FailureRow* FindRow(FailureKind kind, int detail, int variant) {
  const FailureRow* fallback = nullptr;
  for (const FailureRow& row : kRows) {
    if (row.kind != kind) continue;
    if (row.detail == detail && row.variant == variant) return &row;
    if (row.detail == kAnyDetail) fallback = &row;
  }
  return fallback;
}

const FailureRow& RowOf(const FailureReason& reason) {
  int detail = kAnyDetail;
  int variant = 0;
  switch (reason.kind) {
    case K::Fetch:
      detail = Net(reason.fetch);
      if (reason.fetch == H::ProxyRefused) variant = reason.status != 0 ? 1 : 0;
      if (reason.fetch == H::ConnectTimeout) variant = reason.proxy.empty() ? 0 : 1;
      break;
    case K::NotPicture:
      detail = NotPictureCase(reason);
      break;
    case K::CannotSave:
    case K::CannotMakeFolder:
    case K::CannotOpenFolder:
      detail = reason.error;
      break;
    case K::HttpStatus:
    case K::EmptyPage:
    case K::NoAddresses:
    case K::NoFolder:
    case K::OwnFolder:
      break;
  }
  if (const FailureRow* row = FindRow(reason.kind, detail, variant)) return *row;
  // The test of the table sees that every kind has its rows; a value that
  // names no kind gets the words of a fetch the net has no kind for.
  return *FindRow(K::Fetch, Net(H::Other), 0);
}

std::string SizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1u << 20;
  if (bytes >= kMiB && bytes % kMiB == 0)
    return FillPlaceholders(_("{count} MiB"), {{"count", std::to_string(bytes / kMiB)}});
  return FillPlaceholders(_("{count} bytes"), {{"count", std::to_string(bytes)}});
}

// The system's words for `error`, starting in lower case as they follow a
// colon (an abbreviation such as "I/O" keeps its capitals).
std::string ErrorWords(int error) {
  std::string words = std::strerror(error);
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z' && (words.size() < 2 || words[1] < 'A' || words[1] > 'Z'))
    words[0] = LowerAscii(words[0]);
  return words;
}

// The folder a folder spelt `folder` (ending in "/") is made in, ending in
// "/".
std::string ParentOf(const std::string& folder) {
  std::string parent = FolderOf(std::string_view(folder).substr(0, folder.empty() ? 0 : folder.size() - 1));
  if (parent.empty() || parent.back() != '/') parent += '/';
  return parent;
}

}  // namespace

std::span<const FailureRow> FailureRows() { return kRows; }

std::string ReasonText(const FailureReason& reason) {
  const FailureRow& row = RowOf(reason);
  const std::string parent = reason.kind == K::CannotMakeFolder ? ParentOf(reason.folder) : std::string();
  const std::string error = reason.kind == K::CannotSave ? ErrorWords(reason.error) : std::string();
  return FillPlaceholders(Translated(row.sentence), {
                                                        {"seconds", std::to_string(reason.seconds)},
                                                        {"size", SizeText(reason.bytes)},
                                                        {"status", std::to_string(reason.status)},
                                                        {"code", std::to_string(reason.libcurlCode)},
                                                        {"proxy", reason.proxy},
                                                        {"folder", reason.folder},
                                                        {"parent", parent},
                                                        {"format", PictureFormatName(reason.format)},
                                                        {"extension", reason.extension},
                                                        {"content", Translated(ContentWords(reason.content))},
                                                        {"error", error},
                                                        {"error_number", std::to_string(reason.error)},
                                                    });
}

}  // namespace pixharbor
