#include "pdl/pcl5e/pcl5epatterncache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdl/pcl5e/pcl5e.h"
#include "pdl/pcl5e/pcl5etile.h"
#include "pipeline/geometry.h"
#include "raster/dithermatrix.h"

std::optional<uint32_t> GPcl5ePatternCache::Entry::Ink() const {
  if (const InkedTile* inked = As<InkedTile>()) return inked->ink;
  if (const TileCopy* copy = As<TileCopy>(); copy != nullptr && copy->inked) return copy->ink;
  return std::nullopt;
}

void GPcl5ePatternCache::Clear() { *this = GPcl5ePatternCache(owner_); }

const GPcl5ePatternCache::Entry* GPcl5ePatternCache::Find(int32_t id) const {
  if (id < 1 || id > kEntries) return nullptr;
  return &entries_[static_cast<size_t>(id - 1)];
}

GPcl5ePatternCache::Entry* GPcl5ePatternCache::Find(int32_t id) {
  return const_cast<Entry*>(std::as_const(*this).Find(id));
}

bool GPcl5ePatternCache::FindGreyPattern(uint8_t level, int32_t* slot) const {
  for (int32_t i = 0; i < count_; ++i) {
    const GreyTile* grey = entries_[static_cast<size_t>(i)].As<GreyTile>();
    if (grey != nullptr && grey->low <= level && level < grey->high) {
      *slot = i;
      return true;
    }
  }
  return false;
}

int32_t GPcl5ePatternCache::NextSlot() {
  int32_t slot = nextSlot_;
  for (int32_t tries = 0; tries < kEntries && owner_->IsPatternInUse(slot + 1); ++tries)
    slot = (slot + 1) % kEntries;
  nextSlot_ = (slot + 1) % kEntries;
  return slot;
}

void GPcl5ePatternCache::SetEntry(int32_t slot, Entry entry) {
  if (slot < 0 || slot >= kEntries) return;
  entries_[static_cast<size_t>(slot)] = std::move(entry);
  if (slot + 1 > count_) count_ = slot + 1;
}

bool GPcl5ePatternCache::GetPalette(int32_t id, uint8_t* palette) const {
  const Entry* e = Find(id);
  if (e == nullptr || e->Free()) return false;
  *palette = e->palette;
  return true;
}

int32_t GPcl5ePatternCache::AddGreyPattern(const GRGBColor& colour) {
  const GDitherMatrix* matrix = owner_->GetDitherMatrix();
  if (matrix == nullptr || matrix->Width() == 0 || matrix->Height() == 0) return 0;
  const uint8_t level = owner_->GreyOf(colour);
  int32_t slot = 0;
  if (FindGreyPattern(level, &slot)) return slot + 1;
  slot = NextSlot();
  const int32_t previous = owner_->GetLanguage();
  owner_->EnterPCL(0);
  const int32_t width = matrix->Width();
  const int32_t height = matrix->Height();
  owner_->WriteDotPatternHeader(slot + 1, width, height, owner_->GetXResolution(), owner_->GetYResolution());
  int32_t low = 0;
  int32_t high = 255;
  bool anyLow = false;
  std::vector<uint8_t> row(static_cast<size_t>((width + 7) / 8));
  for (int32_t y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t t = matrix->Cell(static_cast<uint32_t>(y), static_cast<uint32_t>(x));
      if (level < t) {
        row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        if (t < high) high = t;
      } else if (!anyLow || t > low) {
        low = t;
        anyLow = true;
      }
    }
    owner_->WriteBytes(row.data(), static_cast<uint32_t>(row.size()));
  }
  Entry entry;
  entry.palette = kGreyPalette;
  entry.tile = GreyTile{static_cast<uint8_t>(low), static_cast<uint8_t>(high)};
  SetEntry(slot, std::move(entry));
  owner_->SetLanguage(previous);
  return slot + 1;
}

int32_t GPcl5ePatternCache::AddBitmapPattern(GPaint& paint) {
  const int32_t slot = NextSlot();
  const int32_t previous = owner_->GetLanguage();
  std::optional<Entry> entry = GPcl5eTileWriter(*owner_).Download(paint, slot + 1);
  if (entry.has_value()) SetEntry(slot, std::move(*entry));
  owner_->SetLanguage(previous);
  return entry.has_value() ? slot + 1 : 0;
}

const std::vector<GPcl5ePatternCache::Layer>* GPcl5ePatternCache::Layers(int32_t id, bool gl2) {
  const Entry* e = Find(id);
  const ColourTile* tile = e != nullptr ? e->As<ColourTile>() : nullptr;
  if (tile == nullptr || tile->layers.empty()) return nullptr;
  for (size_t k = 0; k < tile->layers.size(); ++k)
    if (InPhase(id, static_cast<int32_t>(k), gl2) == 0) return nullptr;
  return &tile->layers;
}

int32_t GPcl5ePatternCache::HeldCopy(const std::array<int32_t, 2>& ids, int32_t id, int32_t layer,
                                     const Shift& shift) const {
  for (const int32_t held : ids) {
    const Entry* e = Find(held);
    const TileCopy* copy = e != nullptr ? e->As<TileCopy>() : nullptr;
    if (copy != nullptr && copy->of == id && copy->layer == layer && e->shift == shift) return held;
  }
  return 0;
}

GPcl5ePatternCache::Turnable GPcl5ePatternCache::TurnableOf(Entry& base, int32_t layer) {
  Turnable tile;
  if (layer >= 0) {
    ColourTile* colour = base.As<ColourTile>();
    if (colour == nullptr || layer >= static_cast<int32_t>(colour->layers.size())) return tile;
    tile.rows = &colour->layers[static_cast<size_t>(layer)];
    tile.side = colour->layerSide;
  } else if (InkedTile* inked = base.As<InkedTile>()) {
    tile.rows = &inked->dots;
    tile.side = inked->side;
  } else if ((tile.halftoned = base.As<HalftonedTile>()) != nullptr) {
    tile.side = tile.halftoned->side;
  }
  const auto n = static_cast<uint32_t>(tile.side);
  const bool whole = tile.halftoned != nullptr
                         ? tile.halftoned->colours.size() == size_t{n} * n * 3
                         : tile.rows != nullptr && tile.rows->rows.size() == size_t{(n + 7) / 8} * n;
  if (tile.side <= 0 || !whole) return {};
  tile.ids = tile.halftoned != nullptr ? &tile.halftoned->ids : &tile.rows->ids;
  return tile;
}

int32_t GPcl5ePatternCache::InPhase(int32_t id, int32_t layer, bool gl2) {
  Entry* base = Find(id);
  if (base == nullptr) return 0;
  const Turnable tile = TurnableOf(*base, layer);
  // Anything else goes as it is.
  if (tile.ids == nullptr) return layer < 0 ? id : 0;
  const Shift shift = Wrapped(owner_->TileShift(gl2), tile.side);
  if (layer < 0 && base->shift == shift) return id;
  int32_t& held = (*tile.ids)[gl2 ? 1 : 0];
  // Either language's copy serves where both start the tile alike.
  if (const int32_t copy = HeldCopy(*tile.ids, id, layer, shift); copy != 0) return held = copy;
  const int32_t slot = NextSlot();
  // Every other id is in use.
  if (slot == id - 1) return 0;
  const int32_t previous = owner_->GetLanguage();
  const bool sent = SendCopy(*base, tile, TileCopy{id, layer, false, 0}, shift, slot);
  owner_->SetLanguage(previous);
  if (!sent) return 0;
  return held = slot + 1;
}

bool GPcl5ePatternCache::SendCopy(const Entry& base, const Turnable& tile, TileCopy copy, const Shift& shift,
                                  int32_t slot) {
  GPcl5eTileWriter writer(*owner_);
  Entry own;
  own.shift = shift;
  if (tile.halftoned != nullptr) {
    // Halftoned again from the turned colours, so the dots keep the
    // printer's halftone phase; no palette in monochrome.
    if (!writer.SendHalftoned(tile.halftoned->colours, tile.side, shift, slot + 1)) return false;
    own.palette = base.palette;
  } else {
    writer.SendDots(tile.rows->rows, tile.side, shift, slot + 1);
    own.palette = kInkPalette;
    copy.inked = true;
    copy.ink = tile.rows->ink;
  }
  own.tile = copy;
  SetEntry(slot, std::move(own));
  return true;
}

namespace {

// A scale this near 1 is none: the tile goes as it is.
constexpr double kUnscaled = 1e-6;
// The runs of tiles tried for one whose length is a whole number of dots:
// beyond this many, a longer run gains nothing a page would show.
constexpr int32_t kMostRepeats = 256;
// A longer run must round better than a shorter one by more than the
// error's own rounding, or the shorter one is kept.
constexpr double kErrorTolerance = 1e-12;
// A run whose error is below a third of a dot over the longest page.
constexpr double kGoodEnough = 5e-5;
// The longest side a download's dimensions can state.
constexpr double kMostDots = 32767;

}  // namespace

GPcl5ePatternCache::Fit GPcl5ePatternCache::FitTile(int32_t side, int32_t turn, double scale, int32_t most) {
  Fit fit;
  fit.side = side;
  fit.dots = side;
  const int32_t quarter = NormalizeAngle(turn);
  fit.turn = quarter % 90 == 0 ? quarter : 0;
  fit.scale = scale > 0 && std::isfinite(scale) ? scale : 1;
  if (side <= 0 || std::abs(fit.scale - 1) < kUnscaled) return fit;
  // The run of tiles whose scaled length is nearest a whole number of
  // dots, within the largest tile the caller can send.
  const double period = side * fit.scale;
  double best = -1;
  for (int32_t k = 1; k <= kMostRepeats; ++k) {
    const double run = k * period;
    const double dots = std::max(std::round(run), 1.0);
    if (dots > kMostDots || (k > 1 && dots > most)) break;
    const double error = std::abs(dots - run) / run;
    if (best < 0 || error < best - kErrorTolerance) {
      best = error;
      fit.repeats = k;
      fit.dots = static_cast<int32_t>(dots);
    }
    if (error < kGoodEnough) break;
  }
  return fit;
}

namespace {

// Shares of a dot are sums of products of pixel fractions: a share below
// this, or a sum this far below a whole number of dots, is the doubles'
// rounding, not a pixel covered or a dot missing.
constexpr double kRounding = 1e-9;
// Among dots whose shares are equal, the lower threshold first: weighted
// this little (a threshold is below 1), it never outweighs a real
// difference of shares.
constexpr double kThresholdTieBreak = 1e-6;
// Evening the colours' dots out sorts the dots once a colour, a cost of
// colours times dots: above this many (4 million: 16 colours on the
// largest device tile) a tile keeps the matrix's choice, each colour
// within the matrix's spread of its share.
constexpr size_t kMostEvenedDots = size_t{1} << 22;

// The tile's pixels (along one of its axes, of `count`) that a dot's
// footprint [start, start + length) covers on the page, and how much of
// each; the page's tile `side` pixels long, repeating.
struct Cover {
  uint32_t index;
  double weight;
};
void Covered(double start, double length, int32_t side, uint32_t count, std::vector<Cover>& out) {
  out.clear();
  const double end = start + length;
  for (auto i = static_cast<int64_t>(std::floor(start)); static_cast<double>(i) < end; ++i) {
    const double weight = std::min(static_cast<double>(i + 1), end) - std::max(static_cast<double>(i), start);
    if (weight <= kRounding) continue;
    const int64_t at = (i % side + side) % side;
    out.push_back({static_cast<uint32_t>(at * count / side), weight});
  }
}

// The tile's colours in the order the dots choose among them: as they
// first appear, white last, so that ink goes where its share reaches the
// threshold.
struct IndexedColours {
  std::vector<uint32_t> ofPixel;   // each pixel's colour, as its index
  std::vector<size_t> firstPixel;  // where each colour first appears
};
IndexedColours IndexColours(const std::vector<uint8_t>& colours, size_t pixels) {
  auto rgbAt = [&colours](size_t pixel) {
    const uint8_t* c = colours.data() + pixel * 3;
    return uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0];
  };
  IndexedColours tile;
  std::unordered_map<uint32_t, uint32_t> index;
  size_t white = pixels;
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t rgb = rgbAt(i);
    if (rgb == 0xFFFFFF) {
      white = std::min(white, i);
      continue;
    }
    if (index.emplace(rgb, static_cast<uint32_t>(tile.firstPixel.size())).second) tile.firstPixel.push_back(i);
  }
  if (white < pixels) {
    index.emplace(0xFFFFFF, static_cast<uint32_t>(tile.firstPixel.size()));
    tile.firstPixel.push_back(white);
  }
  tile.ofPixel.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) tile.ofPixel[i] = index[rgbAt(i)];
  return tile;
}

// Where the device tile's columns and rows of dots fall on the page's tile:
// the pixels each covers along the page's axis it runs on, and how much of
// each.
struct Footprints {
  bool across = false;  // columns run along the page's y
  std::vector<std::vector<Cover>> byColumn;
  std::vector<std::vector<Cover>> byRow;
};
Footprints FootprintsOf(const GPcl5ePatternCache::Fit& fit, uint32_t width, uint32_t height) {
  const auto n = static_cast<uint32_t>(fit.dots);
  // Page pixels a dot: the dots hold `repeats` tiles exactly.
  const double f = static_cast<double>(fit.repeats) * fit.side / fit.dots;
  // A dot's column u and row v run along the page's axes as the turn back
  // takes the device's, forwards or back.
  const auto [ux, uy] = QuarterTurn(1, 0, -fit.turn);
  const auto [vx, vy] = QuarterTurn(0, 1, -fit.turn);
  auto start = [f](uint32_t d, int32_t sign) { return sign > 0 ? d * f : -(d + 1.0) * f; };
  Footprints on;
  on.across = ux == 0;
  on.byColumn.resize(n);
  on.byRow.resize(n);
  for (uint32_t d = 0; d < n; ++d) {
    Covered(start(d, ux + uy), f, fit.side, on.across ? height : width, on.byColumn[d]);
    Covered(start(d, vx + vy), f, fit.side, on.across ? width : height, on.byRow[d]);
  }
  return on;
}

// Each colour's share of each dot's footprint on the page, by the colours'
// order: worked out once for every dot, since the shares are read again
// while the colours are evened out.
struct DotShare {
  uint32_t colour;
  double weight;
};
class DotShares {
 public:
  DotShares(const Footprints& on, const IndexedColours& tile, uint32_t width);
  std::span<const DotShare> Of(size_t dot) const {
    return {all_.data() + first_[dot], first_[dot + 1] - first_[dot]};
  }
  double Of(size_t dot, uint32_t colour) const {
    for (const DotShare& s : Of(dot))
      if (s.colour == colour) return s.weight;
    return 0.0;
  }

 private:
  std::vector<DotShare> all_;
  std::vector<size_t> first_;
};

DotShares::DotShares(const Footprints& on, const IndexedColours& tile, uint32_t width) {
  const size_t n = on.byColumn.size();
  const size_t count = n * n;
  const size_t kinds = tile.firstPixel.size();
  first_.assign(count + 1, 0);
  std::vector<double> weightOf(kinds, 0.0);
  std::vector<uint8_t> seen(kinds, 0);
  std::vector<uint32_t> touched;
  for (size_t dot = 0; dot < count; ++dot) {
    first_[dot] = all_.size();
    touched.clear();
    double total = 0;
    for (const Cover& a : on.byColumn[dot % n])
      for (const Cover& b : on.byRow[dot / n]) {
        const size_t pixel = on.across ? size_t{a.index} * width + b.index : size_t{b.index} * width + a.index;
        const uint32_t colour = tile.ofPixel[pixel];
        const double w = a.weight * b.weight;
        total += w;
        weightOf[colour] += w;
        if (seen[colour] == 0) seen[colour] = 1, touched.push_back(colour);
      }
    std::sort(touched.begin(), touched.end());
    for (const uint32_t colour : touched) {
      all_.push_back({colour, weightOf[colour] / total});
      weightOf[colour] = 0;
      seen[colour] = 0;
    }
  }
  first_[count] = all_.size();
}

// The dot's threshold in the ordered matrix laid from the tile's corner,
// `n` dots a side, as a share of a dot.
double Threshold(size_t dot, uint32_t n) {
  return (GPcl5ePatternCache::kOrdered[(dot / n % 8) * 8 + dot % n % 8] + 0.5) / 64;
}

// Each dot's colour: the one whose share, added to those of the colours
// before it, first passes the dot's threshold.
std::vector<uint32_t> ChooseAgainstMatrix(const DotShares& shares, size_t count, uint32_t n) {
  std::vector<uint32_t> chosen(count);
  for (size_t dot = 0; dot < count; ++dot) {
    const std::span<const DotShare> of = shares.Of(dot);
    const double t = Threshold(dot, n);
    double sum = 0;
    chosen[dot] = of.empty() ? 0 : of.back().colour;
    for (const DotShare& s : of) {
      sum += s.weight;
      if (sum > t) {
        chosen[dot] = s.colour;
        break;
      }
    }
  }
  return chosen;
}

// How many of the tile's dots each colour should have: its share of them
// to the nearest, the dots left over to the largest remainders, the
// earlier colour of two alike.
std::vector<size_t> DotTargets(const DotShares& shares, size_t count, size_t kinds) {
  std::vector<double> wanted(kinds, 0.0);
  for (size_t dot = 0; dot < count; ++dot)
    for (const DotShare& s : shares.Of(dot)) wanted[s.colour] += s.weight;
  std::vector<size_t> target(kinds);
  std::vector<std::pair<double, size_t>> remainder;
  size_t placed = 0;
  for (size_t k = 0; k < kinds; ++k) {
    target[k] = static_cast<size_t>(std::floor(wanted[k] + kRounding));
    placed += target[k];
    remainder.emplace_back(wanted[k] - static_cast<double>(target[k]), k);
  }
  std::sort(remainder.begin(), remainder.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  for (size_t i = 0; placed < count && i < remainder.size(); ++i, ++placed) ++target[remainder[i].second];
  return target;
}

// Where the thresholds fall unevenly on the shares (a small tile, a
// pattern in step with the matrix), each colour in turn takes or gives
// back the dots its share most and least covers, until its dots are its
// share of the tile's (the rest go to the colours after it).
class DotEvener {
 public:
  DotEvener(const DotShares& shares, std::vector<uint32_t>& chosen, size_t kinds, uint32_t n)
      : shares_(shares), chosen_(chosen), kinds_(kinds), n_(n), have_(kinds, 0) {
    for (const uint32_t c : chosen_) ++have_[c];
  }
  void Even(const std::vector<size_t>& target) {
    for (uint32_t k = 0; k + 1 < kinds_; ++k) {
      if (have_[k] < target[k]) Take(k, target[k]);
      else if (have_[k] > target[k]) GiveBack(k, target[k]);
    }
  }

 private:
  // Dots of later colours that colour `k` covers most, the lower
  // thresholds first.
  void Take(uint32_t k, size_t target) {
    std::vector<std::pair<double, size_t>> candidates;
    for (size_t dot = 0; dot < chosen_.size(); ++dot) {
      if (chosen_[dot] <= k) continue;
      const double share = shares_.Of(dot, k);
      if (share > 0) candidates.emplace_back(share - Threshold(dot, n_) * kThresholdTieBreak, dot);
    }
    std::sort(candidates.begin(), candidates.end(), std::greater<>());
    for (size_t i = 0; have_[k] < target && i < candidates.size(); ++i) {
      --have_[chosen_[candidates[i].second]];
      chosen_[candidates[i].second] = k;
      ++have_[k];
    }
  }
  // Colour `k`'s dots that it covers least, the higher thresholds first,
  // to the later colour that covers each most.
  void GiveBack(uint32_t k, size_t target) {
    std::vector<std::pair<double, size_t>> candidates;
    for (size_t dot = 0; dot < chosen_.size(); ++dot)
      if (chosen_[dot] == k) candidates.emplace_back(shares_.Of(dot, k) - Threshold(dot, n_) * kThresholdTieBreak, dot);
    std::sort(candidates.begin(), candidates.end());
    for (size_t i = 0; have_[k] > target && i < candidates.size(); ++i) {
      const size_t dot = candidates[i].second;
      auto next = static_cast<uint32_t>(kinds_ - 1);
      double most = -1;
      for (const DotShare& s : shares_.Of(dot))
        if (s.colour > k && s.weight > most) most = s.weight, next = s.colour;
      chosen_[dot] = next;
      --have_[k];
      ++have_[next];
    }
  }

  const DotShares& shares_;
  std::vector<uint32_t>& chosen_;
  size_t kinds_;
  uint32_t n_;
  std::vector<size_t> have_;
};

}  // namespace

std::vector<uint8_t> GPcl5ePatternCache::Resampled(const std::vector<uint8_t>& colours, uint32_t width,
                                                   uint32_t height, const Fit& fit) {
  if (width == 0 || height == 0 || fit.side <= 0 || fit.dots <= 0 || fit.repeats <= 0 ||
      colours.size() != size_t{width} * height * 3)
    return {};
  const auto n = static_cast<uint32_t>(fit.dots);
  const size_t count = size_t{n} * n;
  const IndexedColours tile = IndexColours(colours, size_t{width} * height);
  const size_t kinds = tile.firstPixel.size();
  const DotShares shares(FootprintsOf(fit, width, height), tile, width);
  std::vector<uint32_t> chosen = ChooseAgainstMatrix(shares, count, n);
  if (kinds >= 2 && kinds * count <= kMostEvenedDots)
    DotEvener(shares, chosen, kinds, n).Even(DotTargets(shares, count, kinds));
  std::vector<uint8_t> out(count * 3);
  for (size_t dot = 0; dot < count; ++dot)
    std::memcpy(out.data() + dot * 3, colours.data() + tile.firstPixel[chosen[dot]] * 3, 3);
  return out;
}

std::vector<uint8_t> GPcl5ePatternCache::DeviceDots(const std::vector<uint8_t>& colours, uint32_t width,
                                                    uint32_t height, const Fit& fit) {
  auto same = [&](const Resample& r) {
    return r.width == width && r.height == height && r.fit.side == fit.side && r.fit.turn == fit.turn &&
           r.fit.scale == fit.scale && r.fit.repeats == fit.repeats && r.fit.dots == fit.dots && r.colours == colours;
  };
  auto kept = std::find_if(resamples_.begin(), resamples_.end(), same);
  if (kept == resamples_.end()) {
    if (resamples_.size() == kKeptResamples) resamples_.pop_back();
    resamples_.insert(resamples_.begin(), Resample{colours, width, height, fit, Resampled(colours, width, height, fit)});
  } else {
    std::rotate(resamples_.begin(), kept, kept + 1);
  }
  return resamples_.front().dots;
}

GPcl5ePatternCache::Shift GPcl5ePatternCache::Wrapped(Shift shift, int32_t side) {
  if (side <= 0) return {};
  auto wrap = [side](int32_t v) { return (v % side + side) % side; };
  return {wrap(shift.columns), wrap(shift.rows), NormalizeAngle(shift.turn)};
}

namespace {

// Where dot (u, v) of a tile sent with `shift` comes from in the device
// tile, `n` a side: the dot the square of (u, v) covers once turned by the
// shift's quarter turn (the turned square's lowest corner names it: an axis
// turned backwards takes the dot before), then moved by its columns and
// rows.
std::pair<uint32_t, uint32_t> Source(uint32_t u, uint32_t v, uint32_t n, const GPcl5ePatternCache::Shift& shift) {
  const auto [x0, y0] = QuarterTurn<int64_t>(u, v, shift.turn);
  const auto [x1, y1] = QuarterTurn<int64_t>(u + int64_t{1}, v + int64_t{1}, shift.turn);
  const auto size = static_cast<int64_t>(n);
  const int64_t x = ((std::min(x0, x1) + shift.columns) % size + size) % size;
  const int64_t y = ((std::min(y0, y1) + shift.rows) % size + size) % size;
  return {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
}

}  // namespace

std::vector<uint8_t> GPcl5ePatternCache::TurnedPixels(const std::vector<uint8_t>& pixels, uint32_t width,
                                                      uint32_t height, uint32_t bytes, Shift shift) {
  if (width == 0 || height == 0 || pixels.size() != size_t{width} * height * bytes) return pixels;
  shift.columns = Wrapped(shift, static_cast<int32_t>(width)).columns;
  shift.rows = Wrapped(shift, static_cast<int32_t>(height)).rows;
  shift.turn = width == height ? NormalizeAngle(shift.turn) : 0;
  if (shift == Shift{}) return pixels;
  std::vector<uint8_t> out(pixels.size());
  for (uint32_t v = 0; v < height; ++v)
    for (uint32_t u = 0; u < width; ++u) {
      uint32_t x = (u + static_cast<uint32_t>(shift.columns)) % width;
      uint32_t y = (v + static_cast<uint32_t>(shift.rows)) % height;
      if (shift.turn != 0) std::tie(x, y) = Source(u, v, width, shift);
      std::memcpy(out.data() + (size_t{v} * width + u) * bytes, pixels.data() + (size_t{y} * width + x) * bytes,
                  bytes);
    }
  return out;
}

std::vector<uint8_t> GPcl5ePatternCache::Turned(const std::vector<uint8_t>& rows, int32_t side, Shift shift) {
  const Shift s = Wrapped(shift, side);
  if (s == Shift{}) return rows;
  const auto n = static_cast<uint32_t>(side);
  const uint32_t rowBytes = (n + 7) / 8;
  if (rows.size() != size_t{rowBytes} * n) return rows;
  std::vector<uint8_t> out(rows.size(), 0);
  for (uint32_t v = 0; v < n; ++v) {
    uint8_t* to = out.data() + size_t{v} * rowBytes;
    for (uint32_t u = 0; u < n; ++u) {
      const auto [x, y] = Source(u, v, n, s);
      if ((rows[size_t{y} * rowBytes + x / 8] & (0x80 >> (x % 8))) != 0)
        to[u / 8] |= static_cast<uint8_t>(0x80 >> (u % 8));
    }
  }
  return out;
}
