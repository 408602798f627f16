#pragma once
// A POI symbol as an image to draw: its BMP file with the colour 0xC0C0C0
// made transparent, or a drawn stand-in for the built-in symbols (the
// geocache box, the question mark) and for files that cannot be read.

#include <QImage>

namespace qf {

struct Symbol;

QImage SymbolImage(const Symbol& symbol);
// The image of a symbol name (the question mark when the store lacks it).
QImage SymbolImageNamed(const std::string& name);

}  // namespace qf
