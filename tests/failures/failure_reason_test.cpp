// The failure reasons: their wording, the reasons of the client's outcomes,
// what a body looked like, and what is wrong with a real output folder.
#include "failures/failure_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <type_traits>

#include "platform/net/http_send.h"
#include "temp_dir.h"

namespace pixharbor {
namespace {

// Changes only a to z and leaves other bytes alone, whatever the locale: "jpg" becomes "JPG".
std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// Sets the kind alone; the other facts keep their defaults, so a test adds just those its sentence
// needs.
FailureReason Reason(FailureKind kind) {
  FailureReason reason;
  reason.kind = kind;
  return reason;
}

// A fetch reason needs both fields: the outer kind says that the fetch failed, the inner one says
// how.
FailureReason Fetch(HttpFailure kind) {
  FailureReason reason;
  reason.kind = FailureKind::Fetch;
  reason.fetch = kind;
  return reason;
}

// A reason that the row `row` words, with a fact for every placeholder.
FailureReason ReasonOfRow(const FailureRow& row) {
  // The facts are filled in for every row, needed or not, with values other than zero or empty.
  // What a row's detail means depends on its kind, so the switch below adds the facts that select
  // this very row.
  FailureReason reason = Reason(row.kind);
  reason.seconds = 7;
  reason.bytes = 3;
  reason.libcurlCode = 99;
  reason.folder = "/f/g/";
  switch (row.kind) {
    case FailureKind::Fetch:
      reason.fetch = static_cast<HttpFailure>(row.detail);
      // A proxy changes the sentence of a connect timeout from "no answer from the host" to "no
      // answer through the proxy". Variant 0 of that kind must therefore stay without one, while
      // the other fetch rows can carry it.
      if (reason.fetch != HttpFailure::ConnectTimeout || row.variant == 1) reason.proxy = "p.example:1";
      // A refusing proxy has two sentences: with a status it "answered 403 instead of connecting",
      // without one it "did not connect". Only variant 1 may get the status, or both rows would
      // reach the same words.
      if (reason.fetch == HttpFailure::ProxyRefused && row.variant == 1) reason.status = 403;
      break;
    case FailureKind::HttpStatus:
      reason.status = 404;
      break;
    case FailureKind::NotPicture:
      // A GIF is recognised but is not a format of the picture test, so it reaches the row for
      // other content; the remaining rows need a body that counts as a picture.
      reason.content = row.detail == kNoJpegOrPng ? ContentKind::Gif : ContentKind::Picture;
      if (row.detail != kNoJpegOrPng) reason.format = PictureFormat::Png;
      // The body is a PNG in the picture rows, so "jpg" makes the name disagree with it and "png"
      // makes it agree, which leads to the sentence for a damaged picture.
      reason.extension = row.detail == kUnderOtherName ? "jpg" : "png";
      break;
    case FailureKind::CannotSave:
    case FailureKind::CannotMakeFolder:
    case FailureKind::CannotOpenFolder:
      // For these kinds the detail is the errno value itself. The catch-all row has none of its
      // own, so it gets ETXTBSY, an error without a sentence of its own that ends in the system's
      // text.
      reason.error = row.detail == kAnyDetail ? ETXTBSY : row.detail;
      break;
    default:
      break;
  }
  return reason;
}

TEST(FailureReasonTest, EveryKindHasItsWords) {
  std::set<int> kinds;
  std::set<int> fetchKinds;
  for (const FailureRow& row : FailureRows()) {
    const int kind = static_cast<int>(row.kind);
    // A kind past the counted ones means the count was not moved on.
    ASSERT_LT(kind, kFailureKinds) << row.sentence;
    kinds.insert(kind);
    if (row.kind == FailureKind::Fetch) {
      // For fetch rows the detail is the number of an HttpFailure, so it has to stay below that
      // count, just as the kind does above.
      ASSERT_LT(row.detail, kHttpFailureKinds) << row.sentence;
      fetchKinds.insert(row.detail);
    }
    // The row is the one its case reaches, and every placeholder is filled.
    const std::string sentence = row.sentence;
    const std::string words = ReasonText(ReasonOfRow(row));
    // Only the text before the first placeholder is compared, since the rest depends on the facts.
    // In a sentence without a placeholder find gives npos, substr then takes everything, and the
    // whole texts are compared.
    EXPECT_EQ(words.substr(0, sentence.find('{')), sentence.substr(0, sentence.find('{'))) << sentence;
    // A brace left over means a placeholder without a fact. This works because none of the facts
    // set in ReasonOfRow holds a brace.
    EXPECT_EQ(words.find('{'), std::string::npos) << words;
  }
  // The loop above showed that no row lies past the counts; this one shows the reverse, that no
  // number below them lacks a row. A new kind therefore needs both its count and its words.
  for (int kind = 0; kind < kFailureKinds; ++kind) EXPECT_TRUE(kinds.count(kind)) << "kind " << kind << " has no words";
  for (int kind = 0; kind < kHttpFailureKinds; ++kind)
    EXPECT_TRUE(fetchKinds.count(kind)) << "the fetch's kind " << kind << " has no words";
}

TEST(FailureReasonTest, TheWordsOfEachCase) {
  // Builds a reason from either enum and lets `set` add the facts. The choice has to be made at
  // compile time: the two enums do not convert into each other, so the branch not taken would not
  // compile.
  auto with = [](auto kind, auto set) {
    FailureReason reason;
    if constexpr (std::is_same_v<decltype(kind), HttpFailure>)
      reason = Fetch(kind);
    else
      reason = Reason(kind);
    set(reason);
    return reason;
  };
  // The format stays None for content that is no picture; the cases with ContentKind::Picture pass
  // it, as their sentence names it.
  auto notPicture = [&](ContentKind content, const char* extension, PictureFormat format = PictureFormat::None) {
    return with(FailureKind::NotPicture, [&](FailureReason& r) {
      r.content = content;
      r.format = format;
      r.extension = extension;
    });
  };
  auto throughProxy = [&](HttpFailure kind, const char* proxy) {
    return with(kind, [&](FailureReason& r) { r.proxy = proxy; });
  };
  auto cannotSave = [&](int error) {
    return with(FailureKind::CannotSave, [&](FailureReason& r) {
      r.error = error;
      r.folder = "/x/y";
    });
  };
  // Facts may be reworded on the way: 512u << 20 is 536870912 bytes and reads as 512 MiB, while
  // the 1024 of the slow host stays in bytes. Several errors may share one sentence, as EACCES and
  // EPERM do, and the extension "PNG" counts as matching a PNG body despite its case.
  const std::pair<FailureReason, std::string> cases[] = {
      {with(HttpFailure::ConnectTimeout, [](FailureReason& r) { r.seconds = 20; }),
       "no answer from the host within 20 s"},
      {with(HttpFailure::ProxyUnanswered, [](FailureReason& r) { r.seconds = 20; }),
       "the proxy configuration did not answer within 20 s"},
      {with(HttpFailure::Unanswered, [](FailureReason& r) { r.seconds = 30; }),
       "the host took the request but sent no answer within 30 s"},
      {with(HttpFailure::Stalled, [](FailureReason& r) { r.seconds = 30; }), "the host stopped sending for 30 s"},
      {with(HttpFailure::TooSlow,
            [](FailureReason& r) {
              // This sentence needs two facts, the bound in bytes and the time it was measured
              // over; the other timeouts give only seconds.
              r.seconds = 60;
              r.bytes = 1024;
            }),
       "the host sent too slowly: less than 1024 bytes in 60 s"},
      {with(HttpFailure::TotalTimeout, [](FailureReason& r) { r.seconds = 600; }),
       "the download took longer than 600 s"},
      {with(HttpFailure::TooBig, [](FailureReason& r) { r.bytes = 512u << 20; }), "the file is larger than 512 MiB"},
      {Fetch(HttpFailure::NameNotFound), "the host was not found"},
      {Fetch(HttpFailure::Refused), "the host refused the connection"},
      // A proxy is named as the settings give it: host and port.
      {throughProxy(HttpFailure::ProxyNotFound, "proxy.example:3128"),
       "could not reach the proxy proxy.example:3128: its name was not found"},
      {throughProxy(HttpFailure::ProxyUnreachable, "10.0.0.1:3128"), "could not reach the proxy 10.0.0.1:3128"},
      {with(HttpFailure::ProxyRefused,
            [](FailureReason& r) {
              r.proxy = "10.0.0.1:3128";
              // The status alone sets this case apart from the next one, where the proxy gave no
              // answer to quote and the sentence leaves the number out.
              r.status = 403;
            }),
       "the proxy 10.0.0.1:3128 answered 403 instead of connecting to the host"},
      {throughProxy(HttpFailure::ProxyRefused, "[::1]:1080"), "the proxy [::1]:1080 did not connect to the host"},
      {with(HttpFailure::ConnectTimeout,
            [](FailureReason& r) {
              // Same kind and seconds as the first case of the table; the proxy alone switches the
              // wording, so that the host is not blamed.
              r.proxy = "10.0.0.1:3128";
              r.seconds = 20;
            }),
       "no answer through the proxy 10.0.0.1:3128 within 20 s"},
      {Fetch(HttpFailure::PrivateAddress), "refused: a private network address"},
      {Fetch(HttpFailure::InsecureRedirect), "refused: a redirect from https to http"},
      {Fetch(HttpFailure::UserInformation), "refused: the address holds a user name or password"},
      {Fetch(HttpFailure::Untrusted), "the secure connection failed: the server's certificate is not trusted"},
      {Fetch(HttpFailure::Tls), "the secure connection failed"},
      {Fetch(HttpFailure::TooManyRedirects), "redirected too many times"},
      {Fetch(HttpFailure::ClosedUnanswered), "the server closed the connection without answering"},
      {Fetch(HttpFailure::ConnectionLost), "the connection broke off"},
      {with(HttpFailure::Other, [](FailureReason& r) { r.libcurlCode = 67; }),
       "the download failed (libcurl error 67)"},
      {with(HttpFailure::BodyRefused, [](FailureReason& r) { r.libcurlCode = 23; }),
       "the download failed (libcurl error 23)"},
      {with(HttpFailure::None, [](FailureReason& r) { r.libcurlCode = 0; }), "the download failed (libcurl error 0)"},
      {FailureReason{}, "the download failed (libcurl error 0)"},
      {Fetch(HttpFailure::Unsendable), "the address cannot be fetched"},
      {Fetch(HttpFailure::Abandoned), "given up"},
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
      {cannotSave(EPERM), "could not save: no permission to write into the folder /x/y"},
      {cannotSave(EDQUOT), "could not save: the disk quota for the folder /x/y is used up"},
      {cannotSave(ENAMETOOLONG), "could not save: the name is too long for the folder /x/y"},
      {cannotSave(EMFILE), "could not save: too many files are open"},
      {cannotSave(EIO), "could not save: the disk of the folder /x/y reported an error"},
      {Reason(FailureKind::NoFolder), "no output folder: type the folder to save into"},
      {with(FailureKind::OwnFolder, [](FailureReason& r) { r.folder = "/opt/p/"; }),
       "not saving into the program's own folder /opt/p/"},
      // Facts from the disk or the network are put in as they are, never
      // read as a sentence of their own.
      {with(FailureKind::CannotSave,
            [](FailureReason& r) {
              // If the filled-in text were searched again, {status} would turn into a number, and
              // %s or %n would be dangerous in a format string. The expected words repeat the
              // folder letter by letter, lone brace included.
              r.folder = "/x/{status}%s%n{";
              r.error = ENOENT;
            }),
       "could not save: the folder /x/{status}%s%n{ does not exist"},
      {throughProxy(HttpFailure::ProxyUnreachable, "{proxy}:%d"), "could not reach the proxy {proxy}:%d"},
  };
  for (const auto& [reason, words] : cases) EXPECT_EQ(ReasonText(reason), words);
}

TEST(FailureReasonTest, AFetchCarriesTheNetsKindAndTheBoundsThatApplied) {
  // Each bound has a number of its own, 11 to 17, so a reason that took the wrong one shows at
  // once: a stall must carry 12, the total timeout 15.
  HttpSend bounds;
  bounds.ConnectTimeoutSeconds = 11;
  bounds.StallTimeoutSeconds = 12;
  bounds.LowSpeedSeconds = 13;
  bounds.LowSpeedBytes = 14;
  bounds.TotalTimeoutSeconds = 15;
  bounds.ProxyLookupSeconds = 16;
  bounds.MaxBodyBytes = 17;
  struct Case {
    HttpFailure kind;
    // Zero means that no time bound belongs to this kind. Unanswered and Stalled both expect 12,
    // as one setting governs both.
    long seconds;
    // Set for two kinds only: the low speed bound of 14 and the largest body of 17.
    std::uint64_t bytes;
    bool proxy;   // the proxy is named
    long status;  // the proxy's answer is kept
  };
  const Case cases[] = {
      {HttpFailure::None, 0, 0, false, 0},
      {HttpFailure::Unsendable, 0, 0, false, 0},
      {HttpFailure::ProxyUnanswered, 16, 0, false, 0},
      {HttpFailure::NameNotFound, 0, 0, false, 0},
      {HttpFailure::Refused, 0, 0, false, 0},
      {HttpFailure::ProxyNotFound, 0, 0, true, 0},
      {HttpFailure::ProxyUnreachable, 0, 0, true, 0},
      {HttpFailure::ProxyRefused, 0, 0, true, 407},
      {HttpFailure::PrivateAddress, 0, 0, false, 0},
      {HttpFailure::InsecureRedirect, 0, 0, false, 0},
      {HttpFailure::UserInformation, 0, 0, false, 0},
      {HttpFailure::ConnectTimeout, 11, 0, true, 0},
      {HttpFailure::Unanswered, 12, 0, false, 0},
      {HttpFailure::Stalled, 12, 0, false, 0},
      {HttpFailure::TooSlow, 13, 14, false, 0},
      {HttpFailure::TotalTimeout, 15, 0, false, 0},
      {HttpFailure::Tls, 0, 0, false, 0},
      {HttpFailure::Untrusted, 0, 0, false, 0},
      {HttpFailure::TooBig, 0, 17, false, 0},
      {HttpFailure::BodyRefused, 0, 0, false, 0},
      {HttpFailure::Abandoned, 0, 0, false, 0},
      {HttpFailure::TooManyRedirects, 0, 0, false, 0},
      {HttpFailure::ConnectionLost, 0, 0, false, 0},
      {HttpFailure::ClosedUnanswered, 0, 0, false, 0},
      {HttpFailure::Other, 0, 0, false, 0},
  };
  std::set<HttpFailure> seen;
  for (const Case& c : cases) {
    seen.insert(c.kind);
    // Every kind gets the full set of facts, proxy and its answer included, even where they do not
    // belong. So the test also shows that they are left out: only ProxyRefused may keep the 407.
    FetchFailure failure;
    failure.kind = c.kind;
    failure.libcurlCode = 42;
    failure.proxy = "proxy.example:3128";
    failure.proxyAnswer = 407;
    FailureReason expected = Fetch(c.kind);
    expected.libcurlCode = 42;
    expected.seconds = c.seconds;
    expected.bytes = c.bytes;
    // Four kinds name the proxy: not found, unreachable, refused, and the connect timeout, where
    // the proxy may be what did not answer. For the rest the expected field stays empty.
    if (c.proxy) expected.proxy = failure.proxy;
    expected.status = c.status;
    // The whole reason is compared, so a fact too many fails just like a missing one.
    EXPECT_EQ(FetchFailureReason(failure, bounds), expected) << "kind " << static_cast<int>(c.kind);
  }
  // A set drops repeats, so listing a kind twice cannot make up for one left out.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kHttpFailureKinds)) << "a kind of the net is missing here";
}

TEST(FailureReasonTest, TheStatusOfAnErrorPageComesBeforeWhatItHolds) {
  // The body is HTML in this case and the next, and only the status differs: 404 is reported as
  // such, while with 200 the content is what gets described.
  EXPECT_EQ(ReasonText(DroppedBodyReason(404, "<html>gone</html>", 17, "a.jpg")), "the server answered 404");
  EXPECT_EQ(ReasonText(DroppedBodyReason(200, "<html>hi</html>", 15, "a.jpg")),
            "not a JPEG or PNG picture (an HTML page)");
  // A 304 is not worded as an error status: the reason falls through to the content, here an empty
  // body of length 0.
  EXPECT_EQ(ReasonText(DroppedBodyReason(304, "", 0, "a.png")), "not a JPEG or PNG picture (an empty file)");
}

// Every format of the picture test, as its signature tells it: under a
// name of its own a body that did not decode is damaged, under another
// format's name it is named wrongly, whatever the case of the name.
TEST(FailureReasonTest, ABodyOfAFormatOfThePictureTestIsWordedByItsSignature) {
  for (const PictureFormatRow& row : kPictureFormats) {
    // The signature is enough to tell the format, and the text after it keeps the body from
    // decoding. So each body is recognised, yet is no whole picture.
    const std::string head = std::string(row.signature) + "cut short";
    const std::string name(row.name);
    for (const PictureFormatRow& other : kPictureFormats) {
      for (std::string_view extension : other.extensions) {
        // An empty entry would give the name "a.", which has no extension to compare; a name
        // without one is checked after the loops.
        if (extension.empty()) continue;
        // Upper case checks two things: that the extension is matched whatever its case, and that
        // the sentence shows it as the name had it.
        const std::string upper = UpperAscii(extension);
        SCOPED_TRACE(name + " body under a ." + upper + " name");
        const FailureReason reason = DroppedBodyReason(200, head, head.size(), "a." + upper);
        EXPECT_EQ(reason.content, ContentKind::Picture);
        EXPECT_EQ(reason.format, row.format);
        // Formats are compared, not extensions, so each spelling a format lists counts as its own.
        // A PNG signature under "a.PNG" is damaged; under "a.JPG" it is "a PNG picture under a
        // .JPG name".
        EXPECT_EQ(ReasonText(reason), other.format == row.format
                                          ? "a " + name + " picture that is cut short or damaged"
                                          : "a " + name + " picture under a ." + upper + " name");
      }
    }
    // The leading dot of a hidden file starts no extension, so there is nothing for the format to
    // disagree with and the picture is called damaged, not wrongly named.
    EXPECT_EQ(ReasonText(DroppedBodyReason(200, head, head.size(), ".hidden")),
              "a " + name + " picture that is cut short or damaged");
    // A body that stops inside the signature starts as no format.
    const std::string cut(row.signature.substr(0, row.signature.size() - 1));
    // One byte short of the signature is already too little, and the .png name does not help: the
    // format comes from the bytes alone.
    EXPECT_EQ(DroppedBodyReason(200, cut, cut.size(), "a.png").format, PictureFormat::None) << name;
  }
}

TEST(FailureReasonTest, TheFolderItselfIsLookedAtFirst) {
  test::TempDir dir;
  const std::string file = (dir.Path() / "plain").string();
  // The unnamed stream is closed at the end of this statement, so the plain file is on disk before
  // the cases use its path as a folder.
  std::ofstream(file) << "x";
  const struct {
    std::string folder;
    // The errno the save ended with, or 0 if none is known. It counts only when the folder itself
    // shows no fault: the plain file is reported as "not a folder" although the hint says the disk
    // is full.
    int hint;
    std::string words;
  } cases[] = {
      {dir.Folder() + "missing/out/", 0, "could not save: the folder " + dir.Folder() + "missing/out does not exist"},
      {file + "/", ENOSPC, "could not save: " + file + " is not a folder"},
      {dir.Folder(), ENOSPC, "could not save: the disk of the folder " + dir.Path().string() + " is full"},
      {dir.Folder(), 0, "could not save into the folder " + dir.Path().string()},
  };
  // The folders go in with a closing slash and come out without it: "missing/out/" is worded as
  // "missing/out". With a sound folder and a hint of 0 no cause is left to name, so the sentence
  // ends at the folder.
  for (const auto& c : cases) EXPECT_EQ(ReasonText(SaveFailureReason(c.folder, c.hint)), c.words) << c.folder;
}

}  // namespace
}  // namespace pixharbor
