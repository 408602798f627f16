// Writes a seeded KML file for the KML import benchmark, as Google Earth
// saves a planned route: PLACEMARKS placemarks (name, description, style,
// point) in random order, then one line string with one vertex per
// placemark, each placemark a few tens of metres off its vertex.
//   MakeKml PLACEMARKS OUTPUT [SEED]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Generates a route as a random walk, then writes it twice: first as shuffled placemarks set
// slightly off their vertices, then as a line string in route order. All randomness comes from one
// generator, so the same seed and count repeat the file with the same standard library. An added
// or removed draw changes everything after it. The text goes out piece by piece, while the route
// and the shuffled order stay in memory.
struct Position {
  double lon, lat;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s PLACEMARKS OUTPUT [SEED]\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const unsigned long count = std::strtoul(argv[1], &end, 10);
  // Rejects text without leading digits, where end stays at the start, as well as trailing
  // characters as in "12x".
  if (end == argv[1] || *end != 0) {
    std::fprintf(stderr, "%s: PLACEMARKS must be a number\n", argv[0]);
    return 2;
  }
  const unsigned long seed = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 1;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  std::vector<char> buffer(1 << 20);
  out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  std::mt19937 random(static_cast<std::uint32_t>(seed));
  std::uniform_real_distribution<double> unit(-1.0, 1.0);

  // The route: a random walk of 100 to 300 m steps from Munich.
  std::vector<Position> route;
  Position at{11.57, 48.14};
  double heading = 0;
  for (unsigned long i = 0; i < count; ++i) {
    heading += 0.4 * unit(random);
    // Between 0.001 and 0.003 degrees, about 110 to 330 m of latitude.
    const double step = 0.002 + 0.001 * unit(random);
    // A degree of longitude at this latitude is about 0.67 of a degree of latitude, so the
    // division keeps steps equally long in every direction.
    at.lon += step * std::cos(heading) / 0.67;
    at.lat += step * std::sin(heading);
    route.push_back(at);
  }
  std::vector<unsigned long> order(count);
  for (unsigned long i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);

  static const char* const kStyles[] = {"#msn_ylw-pushpin", "#Geocache", "#msn_red-circle", "#Traditional_Cache"};
  char line[512];
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n\t<name>Route</name>\n"
         "\t<description>A generated route</description>\n\t<Folder>\n\t\t<name>Caches</name>\n";
  for (unsigned long k = 0; k < count; ++k) {
    // i is the place on the route, so name, style and position belong together however the order
    // was shuffled.
    const unsigned long i = order[k];
    // At most about 37 m east or west and 44 m north or south. Braces fix the order of the two
    // draws.
    const Position p{route[i].lon + 0.0005 * unit(random), route[i].lat + 0.0004 * unit(random)};
    // The line break tags are escaped, so that they arrive as HTML inside the description text.
    // Difficulty and terrain run through all 25 pairs: i = 7 gives difficulty 3 and terrain 2.
    std::snprintf(line, sizeof line,
                  "\t\t<Placemark>\n\t\t\t<name>GC%05lX Cache number %lu</name>\n"
                  "\t\t\t<description>Traditional cache by Owner %lu.&lt;br&gt;Difficulty %lu, terrain %lu."
                  "&lt;br&gt;Hidden under the third stone &#8211; bring a pen.</description>\n"
                  "\t\t\t<styleUrl>%s</styleUrl>\n\t\t\t<Point>\n\t\t\t\t<coordinates>%.6f,%.6f,%.0f</coordinates>\n"
                  "\t\t\t</Point>\n\t\t</Placemark>\n",
                  i + 0x10000, i, i % 997, 1 + i % 5, 1 + i / 5 % 5, kStyles[i % 4], p.lon, p.lat,
                  500 + 100 * unit(random));
    out << line;
  }
  out << "\t\t<Placemark>\n\t\t\t<name>Route</name>\n\t\t\t<LineString>\n\t\t\t\t<tessellate>1</tessellate>\n"
         "\t\t\t\t<coordinates>\n";
  for (unsigned long i = 0; i < count; ++i) {
    // Draws a new altitude between 400 and 600 m, so a vertex does not share its placemark's
    // altitude.
    std::snprintf(line, sizeof line, "\t\t\t\t\t%.6f,%.6f,%.0f\n", route[i].lon, route[i].lat, 500 + 100 * unit(random));
    out << line;
  }
  out << "\t\t\t\t</coordinates>\n\t\t\t</LineString>\n\t\t</Placemark>\n\t</Folder>\n</Document>\n</kml>\n";
  // Closing flushes what is still buffered, so a late write error shows only in the check after
  // it.
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: writing %s failed\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
