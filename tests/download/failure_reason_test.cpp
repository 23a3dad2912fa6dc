// The failure reasons: their wording, what a body looked like, and what is
// wrong with a real output folder.
#include "download/failure_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "temp_dir.h"

namespace pixharbor {
namespace {

// Only the letters a to z are shifted, by the fixed distance between the two cases, so 'j' becomes
// 'J' while digits and bytes above 0x7F stay as they are. No locale takes part, so the expected
// names are the same on every machine.
std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// Sets the kind alone. The cases that use it directly therefore also show which wordings need no
// further detail.
FailureReason Reason(FailureKind kind) {
  FailureReason reason;
  reason.kind = kind;
  return reason;
}

// The reasons are built by hand, so the wording is tested apart from the code that finds a reason.
// Several kinds appear more than once because a second field picks the sentence: Tls with curlCode
// 60 names the certificate, with 35 it gives only the general words.
TEST(FailureReasonTest, EveryKindHasItsWords) {
  // `set` must take the reason by reference, as each lambda here does: it changes the local one
  // that is then returned, and a lambda taking a copy would leave every detail unset.
  auto with = [](FailureKind kind, auto set) {
    FailureReason reason = Reason(kind);
    set(reason);
    return reason;
  };
  // The format and extension matter once the content is Picture: Png under "PNG" is damaged, since
  // case is ignored, but Jpeg under "png" is named wrongly. An empty extension contradicts
  // nothing, so that body counts as damaged too.
  auto notPicture = [&](ContentKind content, const char* extension, PictureFormat format = PictureFormat::None) {
    return with(FailureKind::NotPicture, [&](FailureReason& r) {
      r.content = content;
      r.format = format;
      r.extension = extension;
    });
  };
  // The proxy text goes into the sentence unchanged, with the brackets of an IPv6 address. A
  // ProxyRefused made here has no status, so its wording must do without a number.
  auto throughProxy = [&](FailureKind kind, const char* proxy) {
    return with(kind, [&](FailureReason& r) { r.proxy = proxy; });
  };
  // `error` is an errno value. Those without words of their own fall back: 0 gives the bare
  // sentence, and ETXTBSY adds the system's message with a small first letter, so that case
  // depends on the C library's text.
  auto cannotSave = [&](int error) {
    return with(FailureKind::CannotSave, [&](FailureReason& r) {
      r.error = error;
      r.folder = "/x/y";
    });
  };
  // Whole sentences are compared, so a change of wording has to be made here as well. Sizes are
  // given in bytes and worded in MiB: 512u << 20 is 536870912 bytes, which reads as 512 MiB.
  const std::pair<FailureReason, std::string> cases[] = {
      {with(FailureKind::ConnectTimeout, [](FailureReason& r) { r.seconds = 20; }),
       "no answer from the host within 20 s"},
      {with(FailureKind::ProxyUnanswered, [](FailureReason& r) { r.seconds = 20; }),
       "the proxy configuration did not answer within 20 s"},
      {with(FailureKind::Unanswered, [](FailureReason& r) { r.seconds = 30; }),
       "the host took the request but sent no answer within 30 s"},
      {with(FailureKind::Stalled, [](FailureReason& r) { r.seconds = 30; }), "the host stopped sending for 30 s"},
      {with(FailureKind::TooSlow,
            [](FailureReason& r) {
              // Both numbers reach the sentence as they are: it names an amount within a span, not
              // a rate per second.
              r.seconds = 60;
              r.bytes = 1024;
            }),
       "the host sent too slowly: less than 1024 bytes in 60 s"},
      {with(FailureKind::TooLong, [](FailureReason& r) { r.seconds = 600; }), "the download took longer than 600 s"},
      {with(FailureKind::TooBig, [](FailureReason& r) { r.bytes = 512u << 20; }), "the file is larger than 512 MiB"},
      {Reason(FailureKind::HostNotFound), "the host was not found"},
      {Reason(FailureKind::Refused), "the host refused the connection"},
      // A proxy is named as the settings give it: host and port.
      {throughProxy(FailureKind::ProxyNotFound, "proxy.example:3128"),
       "could not reach the proxy proxy.example:3128: its name was not found"},
      {throughProxy(FailureKind::ProxyUnreachable, "10.0.0.1:3128"), "could not reach the proxy 10.0.0.1:3128"},
      {with(FailureKind::ProxyRefused,
            [](FailureReason& r) {
              r.proxy = "10.0.0.1:3128";
              r.status = 403;
            }),
       "the proxy 10.0.0.1:3128 answered 403 instead of connecting to the host"},
      {throughProxy(FailureKind::ProxyRefused, "[::1]:1080"), "the proxy [::1]:1080 did not connect to the host"},
      {with(FailureKind::ConnectTimeout,
            [](FailureReason& r) {
              // The same kind and the same 20 s as the first case; the proxy alone changes the
              // sentence from the host's silence to the proxy's.
              r.proxy = "10.0.0.1:3128";
              r.seconds = 20;
            }),
       "no answer through the proxy 10.0.0.1:3128 within 20 s"},
      {Reason(FailureKind::PrivateAddress), "refused: a private network address"},
      {Reason(FailureKind::InsecureRedirect), "refused: a redirect from https to http"},
      {Reason(FailureKind::UserInformation), "refused: the address holds a user name or password"},
      {with(FailureKind::Tls, [](FailureReason& r) { r.curlCode = 60; }),
       "the secure connection failed: the server's certificate is not trusted"},
      {with(FailureKind::Tls, [](FailureReason& r) { r.curlCode = 35; }), "the secure connection failed"},
      {Reason(FailureKind::TooManyRedirects), "redirected too many times"},
      {with(FailureKind::ConnectionLost, [](FailureReason& r) { r.curlCode = 52; }),
       "the server closed the connection without answering"},
      {with(FailureKind::ConnectionLost, [](FailureReason& r) { r.curlCode = 18; }), "the connection broke off"},
      {with(FailureKind::FetchFailed, [](FailureReason& r) { r.curlCode = 67; }),
       "the download failed (libcurl error 67)"},
      {with(FailureKind::HttpStatus, [](FailureReason& r) { r.status = 404; }), "the server answered 404"},
      {notPicture(ContentKind::Html, "jpg"), "not a JPEG or PNG picture (an HTML page)"},
      {notPicture(ContentKind::Empty, "png"), "not a JPEG or PNG picture (an empty file)"},
      {notPicture(ContentKind::Gif, "jpg"), "not a JPEG or PNG picture (a GIF picture)"},
      {notPicture(ContentKind::Unknown, "jpg"), "not a JPEG or PNG picture (data of an unknown kind)"},
      {notPicture(ContentKind::Picture, "jpg", PictureFormat::Jpeg), "a JPEG picture that is cut short or damaged"},
      {notPicture(ContentKind::Picture, "", PictureFormat::Jpeg), "a JPEG picture that is cut short or damaged"},
      {notPicture(ContentKind::Picture, "PNG", PictureFormat::Png), "a PNG picture that is cut short or damaged"},
      {notPicture(ContentKind::Picture, "png", PictureFormat::Jpeg), "a JPEG picture under a .png name"},
      {Reason(FailureKind::EmptyPage), "the server answered with an empty page"},
      {Reason(FailureKind::NoAddresses), "no picture addresses on this page"},
      {cannotSave(ENOENT), "could not save: the folder /x/y does not exist"},
      {cannotSave(ENOTDIR), "could not save: /x/y is not a folder"},
      {cannotSave(EACCES), "could not save: no permission to write into the folder /x/y"},
      {cannotSave(EROFS), "could not save: the folder /x/y is on a read-only disk"},
      {cannotSave(ENOSPC), "could not save: the disk of the folder /x/y is full"},
      {cannotSave(EEXIST), "could not save: every name for the file is taken in the folder /x/y"},
      {cannotSave(0), "could not save into the folder /x/y"},
      {cannotSave(ETXTBSY), "could not save into the folder /x/y: text file busy"},
  };
  for (const auto& [reason, words] : cases) EXPECT_EQ(ReasonText(reason), words);
}

// Several cases are near misses: seven of the eight bytes of the PNG signature are Unknown, "BMW
// cars" starts like a bitmap but is Text, and an XML declaration counts as Svg only with an svg
// element behind it. A byte order mark and white space before markup are passed over.
TEST(FailureReasonTest, ABodyIsToldByItsFirstBytes) {
  // Heads with a zero byte inside are built with their length, as a plain literal would end at the
  // first zero: RIFF, four size bytes and "WEBPVP8 " make 16. The "ftypavif" literal stands apart
  // because its f would otherwise be read as another hex digit of \x1C.
  const std::pair<std::string, ContentKind> cases[] = {
      {"", ContentKind::Empty},
      {"\xFF\xD8\xFF\xE0 cut", ContentKind::Picture},
      {"\x89PNG\r\n\x1A\n...", ContentKind::Picture},
      {"\x89PNG\r\n\x1A", ContentKind::Unknown},
      {"GIF89a....", ContentKind::Gif},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), ContentKind::Webp},
      {std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18), ContentKind::Bmp},
      {"BMW cars", ContentKind::Text},
      {std::string("II*\0\x08\0\0\0", 8), ContentKind::Tiff},
      {std::string("\0\0\0\x1C"
                   "ftypavif",
                   12),
       ContentKind::Avif},
      {"%PDF-1.7", ContentKind::Pdf},
      {"\xEF\xBB\xBF  <!DOCTYPE html><html>", ContentKind::Html},
      {"<HTML><BODY>Not Found</BODY></HTML>", ContentKind::Html},
      {"\n<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", ContentKind::Svg},
      {"<?xml version=\"1.0\"?><feed/>", ContentKind::Xml},
      {"{\"error\": \"quota\"}\n", ContentKind::Text},
      {std::string("\x01\x02\x03\0garbage", 11), ContentKind::Unknown},
  };
  for (const auto& [head, kind] : cases) EXPECT_EQ(ContentKindOf(head, head.size()), kind) << head;
}

// The 404 hides the HTML page, while the same kind of page under 200 is worded by its content. A
// 304 does not count as an error status here, so its empty body decides.
TEST(FailureReasonTest, TheStatusOfAnErrorPageComesBeforeWhatItHolds) {
  EXPECT_EQ(ReasonText(DroppedBodyReason(404, "<html>gone</html>", 17, "a.jpg")), "the server answered 404");
  EXPECT_EQ(ReasonText(DroppedBodyReason(200, "<html>hi</html>", 15, "a.jpg")),
            "not a JPEG or PNG picture (an HTML page)");
  EXPECT_EQ(ReasonText(DroppedBodyReason(304, "", 0, "a.png")), "not a JPEG or PNG picture (an empty file)");
}

// Every format of the picture test, as its signature tells it: under a
// name of its own a body that did not decode is damaged, under another
// format's name it is named wrongly, whatever the case of the name.
TEST(FailureReasonTest, ABodyOfAFormatOfThePictureTestIsWordedByItsSignature) {
  // Runs over the table itself, so a format added there is tested under every name without a
  // change here.
  for (const PictureFormatRow& row : kPictureFormats) {
    const std::string head = std::string(row.signature) + "cut short";
    const std::string name(row.name);
    for (const PictureFormatRow& other : kPictureFormats) {
      for (std::string_view extension : other.extensions) {
        // An empty entry would make the name "a.", which has no extension to compare or to quote.
        if (extension.empty()) continue;
        // The sentence must repeat the extension as the name spells it, though the comparison
        // ignores case: a PNG body called a.JPG is "a PNG picture under a .JPG name".
        const std::string upper = UpperAscii(extension);
        SCOPED_TRACE(name + " body under a ." + upper + " name");
        const FailureReason reason = DroppedBodyReason(200, head, head.size(), "a." + upper);
        EXPECT_EQ(reason.content, ContentKind::Picture);
        EXPECT_EQ(reason.format, row.format);
        EXPECT_EQ(ReasonText(reason), other.format == row.format
                                          ? "a " + name + " picture that is cut short or damaged"
                                          : "a " + name + " picture under a ." + upper + " name");
      }
    }
    // The leading dot starts a hidden name, not an extension; taken as one, it would give "under a
    // .hidden name".
    EXPECT_EQ(ReasonText(DroppedBodyReason(200, head, head.size(), ".hidden")),
              "a " + name + " picture that is cut short or damaged");
    // A body that stops inside the signature starts as no format.
    const std::string_view cut = row.signature.substr(0, row.signature.size() - 1);
    // Only Picture is ruled out, because what the remaining bytes look like instead differs from
    // format to format.
    EXPECT_NE(ContentKindOf(cut, cut.size()), ContentKind::Picture) << name;
  }
}

// The state of the folder outranks the error handed in: a plain file given with ENOSPC is still
// "not a folder". The error decides the words only once the folder exists and is one.
TEST(FailureReasonTest, TheFolderItselfIsLookedAtFirst) {
  test::TempDir dir;
  const std::string file = (dir.Path() / "plain").string();
  // The unnamed stream closes at the end of this statement, so the file is on the disk before the
  // cases use it.
  std::ofstream(file) << "x";
  // The folders are handed in with a trailing slash, which the words drop. For missing/out/ the
  // whole path is named, not the first part that is missing.
  const struct {
    std::string folder;
    int hint;
    std::string words;
  } cases[] = {
      {dir.Folder() + "missing/out/", 0, "could not save: the folder " + dir.Folder() + "missing/out does not exist"},
      {file + "/", ENOSPC, "could not save: " + file + " is not a folder"},
      {dir.Folder(), ENOSPC, "could not save: the disk of the folder " + dir.Path().string() + " is full"},
      {dir.Folder(), 0, "could not save into the folder " + dir.Path().string()},
  };
  for (const auto& c : cases) EXPECT_EQ(ReasonText(SaveFailureReason(c.folder, c.hint)), c.words) << c.folder;
}

}  // namespace
}  // namespace pixharbor
