/*
 * Checks which fields the multipart functions give for well-formed, cut and very long bodies, and
 * which boundary they take from a Content-Type.
 */
#include "http/multipart.h"

#include <gtest/gtest.h>

#include <chrono>

namespace bv {
namespace {

using P = std::vector<std::pair<std::string, std::string>>;

TEST(Multipart, CamposDeTextoSinArchivos) {
  const std::string cuerpo =
      "--XyZ\r\nContent-Disposition: form-data; name=\"csrf\"\r\n\r\nabc\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"foto\"; filename=\"a.png\"\r\n"
      "Content-Type: image/png\r\n\r\n\x89PNG\r\n"
      "--XyZ\r\ncontent-disposition: form-data; name=\"codigo\"\r\n\r\nBV1:\r\nxx\r\n"
      "--XyZ--\r\n";
  // The part with a filename is left out, the lower-case header name is accepted, and a line break
  // inside a value stays because only one followed by the delimiter ends the part.
  EXPECT_EQ(camposMultipart(cuerpo, "XyZ"), (P{{"csrf", "abc"}, {"codigo", "BV1:\r\nxx"}}));
  EXPECT_EQ(fronteraMultipart("multipart/form-data; boundary=XyZ"), "XyZ");
  EXPECT_EQ(fronteraMultipart("Multipart/Form-Data; charset=utf-8; boundary=\"a b\""), "a b");
  EXPECT_EQ(fronteraMultipart("application/x-www-form-urlencoded"), "");
  EXPECT_EQ(fronteraMultipart("multipart/form-data"), "");
}

TEST(Multipart, CuerposRotos) {
  const std::string bueno = "--F\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--F--";
  EXPECT_EQ(camposMultipart(bueno, "F"), (P{{"a", "1"}}));
  // Every prefix of a valid body: no crash, never a field that was not complete.
  for (size_t n = 0; n < bueno.size(); ++n) {
    // Both results are allowed because the field is complete as soon as its following delimiter
    // is: the prefixes lacking only the final dashes already give it.
    const auto c = camposMultipart(bueno.substr(0, n), "F");
    EXPECT_TRUE(c.empty() || c == (P{{"a", "1"}})) << n;
  }
  EXPECT_TRUE(camposMultipart("sin fronteras", "F").empty());
  EXPECT_TRUE(camposMultipart(bueno, "").empty());
  EXPECT_TRUE(camposMultipart("--F\r\n\r\n\r\n--F--", "F").empty());  // part without a name
}

// Parts without header lines once cost time in the square of the body (5 MB: hours).
TEST(Multipart, PartesSinCabecerasEnTiempoLineal) {
  std::string cuerpo;
  while (cuerpo.size() < (5u << 20)) cuerpo += "--B\r\n\r\n\r\n";
  // A field after some 580,000 empty parts of 9 bytes shows that the parser reached the end and
  // did not just give up early.
  cuerpo += "--B\r\nContent-Disposition: form-data; name=\"csrf\"\r\n\r\nabc\r\n--B--";
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(camposMultipart(cuerpo, "B"), (P{{"csrf", "abc"}}));
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
}

}  // namespace
}  // namespace bv
