// The HSV arithmetic of AdjustBitmap on vectors of 32-bit lanes, written
// once over the operations each instruction set provides (I lanes, M lane
// masks, and the functions below). hsv_adjust.cpp includes this file once per
// instruction set, inside that set's target region and namespace, so it has no
// include guard. Every lane computes what rgbToHsv and hsvToRgb compute.

// rgbToHsv of contrast-made channels, then the hue offset and its clamp to
// 0 ... 359; s is the saturation index 0 ... 255.
inline void toHsv(I r, I g, I b, int32_t hueOffset, I& h, I& s, I& v) {
  const I one = set1(1);
  v = imax(r, imax(g, b));
  const I d = sub(v, imin(r, imin(g, b)));
  s = divide(add(mul(d, set1(510)), v), imax(add(v, v), one));
  // Red is dominant on ties with green or blue, green on ties with blue.
  const M red = both(notGreater(g, r), notGreater(b, r));
  const M blue = both(notM(red), greater(b, g));
  // (x, y, base) = (g, b, 0), (b, r, 120) or (r, g, 240).
  const I x = select(red, g, select(blue, r, b));
  const I y = select(red, b, select(blue, g, r));
  const I base = select(red, zero(), select(blue, set1(240), set1(120)));
  // The second half of a sector: red counts x >= y as the first half, the
  // others x > y.
  const M upper = select(red, greater(y, x), notGreater(x, y));
  const I numerator = add(mul(add(sub(x, y), select(upper, d, zero())), set1(120)), d);
  const I shift = select(upper, select(red, set1(300), sub(base, set1(60))), base);
  h = add(divide(numerator, imax(add(d, d), one)), shift);
  h = select(equal(d, zero()), set1(-1), h);
  h = imin(imax(add(h, set1(hueOffset)), zero()), set1(359));
}

// hsvToRgb of a clamped hue, saturation S (0 ... 255) and value v; lanes of
// failed keep (r, g, b).
inline void fromHsv(I h, I S, I v, M failed, I& r, I& g, I& b) {
  // floor(h / 60) as (h x 2185) >> 17, exact for 0 ... 359.
  const I sector = shiftRight17(mul(h, set1(2185)));
  const I f = sub(h, mul(sector, set1(60)));
  const I twoV = add(v, v);
  const I c255 = set1(255), c15300 = set1(15300), c30600 = set1(30600);
  const I p = divide(add(mul(sub(c255, S), twoV), c255), set1(510));
  const I q = divide(add(mul(sub(c15300, mul(f, S)), twoV), c15300), c30600);
  const I t = divide(add(mul(sub(c15300, mul(sub(set1(60), f), S)), twoV), c15300), c30600);
  const M s0 = equal(sector, zero()), s1 = equal(sector, set1(1)), s2 = equal(sector, set1(2));
  const M s3 = equal(sector, set1(3)), s4 = equal(sector, set1(4)), s5 = equal(sector, set1(5));
  // Sectors 0 ... 5: (V, t, p), (q, V, p), (p, V, t), (p, q, V), (t, p, V), (V, p, q).
  const I outR = select(either(s0, s5), v, select(s1, q, select(s4, t, p)));
  const I outG = select(either(s1, s2), v, select(s0, t, select(s3, q, p)));
  const I outB = select(either(s3, s4), v, select(s2, t, select(s5, q, p)));
  r = select(failed, r, outR);
  g = select(failed, g, outG);
  b = select(failed, b, outB);
}
