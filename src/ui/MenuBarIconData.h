/*
 * Holds one PNG image as base64 text in a compile-time constant, so the including code needs no
 * image file at run time.
 */
#pragma once

// Written by scripts/make-icons.py: the tray's 36 x 36 hub glyph as base64 PNG text.
namespace MenuBarIconData {
// The adjacent literals join into one string, and inline makes all including files share it.
// Decode the base64 before loading it as PNG.
inline constexpr char base64Png[] =
    "iVBORw0KGgoAAAANSUhEUgAAACQAAAAkCAYAAADhAJiYAAAABmJLR0QA9AD0APRM6qDrAAABq0lEQVR42u2YwbGEIAyGLY"
    "ESLIESLIESLMES6MASKIESKMESLMGLd5/OxBkmkwAR191x3iEXheQzCX/"
    "YbdZ1bX7JmjcCtbtZsPbbQAfAstsGttRC1QLZCOY0+w/"
    "0rZKZ3fxuLhPkeDeD5dY58GmkQAaV4fhylQgWwLj3CmVy46BSAXBvDBVAA+EvSIA84aCvAOoJf14CpIkUT/"
    "BcCqRhL24BLW3qU4GPr+"
    "vA6cLUngMysGcCH31O0SVHUkWltFHAgPrCII3ymQNRrUNnoJnoiw29s08J45iAOW18UqlDAVB4EmgrtGogBakOjO50zEDl"
    "zMIeSpcCxFIpIKwXLgLEOpKDWYgSjuAT6xsJ1CVOjAf518yso8xEwjiAD+"
    "5kdhSQZmC4ersEjEvso6A0VzJXMpEjW1CAGZ7lrjUsPDcIbWJu4YHZonGTG8RnNSy1rua2ODOlcZlSf0SHqOxIs3Qr0Jxp"
    "3MtZkizWcHSXgoY3kRb5gn68BDQLjrYTyMcloE44q5LidwdQSwSYEusnYn17d8lsyZ2YuZPbT52yFlKvCq+8nfSX7Cv/"
    "H3o30B9pLpKwcWQVCAAAAABJRU5ErkJggg==";
}
