/*
 * Checks that each script element without a src yields one quoted sha256 source for a
 * Content-Security-Policy, in page order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Declared by hand, so it must match the definition it is linked with.
std::vector<std::string> inline_script_hashes(const std::string& html);

TEST(PackerTest, HashesOnlyInlineScriptsByTheirExactText) {
    const std::string html =
        "<html><head><script>document.documentElement.style.background=\"#fff\"</script>"
        "<script type=\"module\" crossorigin src=\"/assets/index.js\"></script>"
        "<SCRIPT data-x=1></SCRIPT></head></html>";
    auto hashes = inline_script_hashes(html);
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_EQ(hashes[0], "'sha256-RBgY8ekGKMJAwXLSb6/qkY/fzF8G3IVBFRD2lIciqZg='");
    EXPECT_EQ(hashes[1], "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");  // empty script
}
