#pragma once

// Written by scripts/make-icons.py: the menu bar's 36 x 36 hub glyph as base64 PNG text, and
// the glyph's geometry in the same 36-unit square for the tray's own drawing.
namespace MenuBarIconData {
inline constexpr char base64Png[] =
    "iVBORw0KGgoAAAANSUhEUgAAACQAAAAkCAYAAADhAJiYAAAABmJLR0QA9AD0APRM6qDrAAABq0lEQVR42u2YwbGE"
    "IAyGLYESLIESLIESLMES6MASKIESKMESLMGLd5/OxBkmkwAR191x3iEXheQzCX/YbdZ1bX7JmjcCtbtZsPbbQAfA"
    "stsGttRC1QLZCOY0+w/0rZKZ3fxuLhPkeDeD5dY58GmkQAaV4fhylQgWwLj3CmVy46BSAXBvDBVAA+EvSIA84aCv"
    "AOoJf14CpIkUT/BcCqRhL24BLW3qU4GPr+vA6cLUngMysGcCH31O0SVHUkWltFHAgPrCII3ymQNRrUNnoJnoiw29"
    "s08J45iAOW18UqlDAVB4EmgrtGogBakOjO50zEDlzMIeSpcCxFIpIKwXLgLEOpKDWYgSjuAT6xsJ1CVOjAf518ys"
    "o8xEwjiAD+5kdhSQZmC4ersEjEvso6A0VzJXMpEjW1CAGZ7lrjUsPDcIbWJu4YHZonGTG8RnNSy1rua2ODOlcZlS"
    "f0SHqOxIs3Qr0Jxp3MtZkizWcHSXgoY3kRb5gn68BDQLjrYTyMcloE44q5LidwdQSwSYEusnYn17d8lsyZ2YuZPb"
    "T52yFlKvCq+8nfSX7Cv/H3o30B9pLpKwcWQVCAAAAABJRU5ErkJggg==";

inline constexpr double size = 36;
inline constexpr double hubRadius = 5.0;
inline constexpr double spokeLength = 13.0;
inline constexpr double dotRadius = 2.6;
inline constexpr int dots = 7;
inline constexpr double lineWidth = 2.0;
inline constexpr double slashWidth = 3.2;
inline constexpr double slashGap = 1.8;
inline constexpr double slashHalfLength = 17.0;
} // namespace MenuBarIconData
