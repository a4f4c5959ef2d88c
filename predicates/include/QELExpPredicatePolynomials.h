// The determinants of the four predicates, each written once as one fixed
// expression tree over the differences of the input coordinates, for any
// number type.
//
// Every stage of the predicates evaluates these trees: the double filters on
// numbers that carry their rounding count and degree in their type (from
// which their error bounds and input ranges are derived), the adaptive stage
// on pairs of doubles, the exact-difference stage on expansions, the exact
// path on the library's numbers. A program that wants the plain double
// evaluation of the same determinant, for instance to show how often it gets
// the sign wrong, calls them with Doubles.
//
// The trees, with p - q written pq and every difference formed once:
//   Orient2d  bax cay - bay cax                           (against a)
//   Orient3d  adz bc + bdz ca + cdz ab                    (against d)
//   InCircle  alift bc + blift ca + clift ab              (against d)
//   InSphere  (dlift abc - clift dab) + (blift cda - alift bcd)  (against e)
// with the 2 x 2 minors bc = bdx cdy - cdx bdy, ca = cdx ady - adx cdy,
// ab = adx bdy - bdx ady (for InSphere the six of the x and y columns: ab, bc,
// cd, da, ac, bd), the 3 x 3 minors of InSphere
//   abc = (aez bc - bez ac) + cez ab,   bcd = (bez cd - cez bd) + dez bc,
//   cda = (cez da + dez ac) + aez cd,   dab = (dez ab + aez bd) + bez da,
// and the lifts xlift = x x + y y (+ z z), summed from the left.
//
// One determinant has a second tree, for many queries against one plane:
//   Orient3dAgainstPlane  adx nx + ady ny + adz nz        (against a)
// the triple product (a - d) . ((b - a) x (c - a)), with the normal
// nx = bay caz - baz cay, ny = baz cax - bax caz, nz = bax cay - bay cax, which
// depends on the plane alone. Orient2d already has that form: bax and bay are
// the line's own.
//
// A number type needs +, - (binary and unary) and *. The `numbers` argument
// makes the leaves, numbers(p, q) standing for the difference p - q of two
// coordinates (passed by reference, so that it may tell which coordinates they
// are), and combines the top of the tree: Term(x, y) is the product of a top
// level term, Lift the sum of squares, Sum the sum of the top level terms in
// the association shown above. Arithmetic gives the plain operations; an
// evaluation that can decide a sign from the signs of the terms before forming
// them (as the exact path does) supplies its own.
#ifndef QELEXP_PREDICATES_INCLUDE_QELEXPPREDICATEPOLYNOMIALS_H
#define QELEXP_PREDICATES_INCLUDE_QELEXPPREDICATEPOLYNOMIALS_H

// Each evaluation is meant to become one block of straight-line code in the
// function that asks for it, whatever its size.
#if defined(__GNUC__) || defined(__clang__)
#define QELEXP_POLYNOMIAL_INLINE __attribute__((always_inline)) inline
#else
#define QELEXP_POLYNOMIAL_INLINE inline
#endif

namespace QELExpPredicates::Polynomials {

/// The combinations of the tree as the operators write them.
struct Arithmetic {
  template <class X, class Y>
  static auto Term(const X& x, const Y& y) {
    return x * y;
  }
  template <class X>
  static auto Lift(const X& x, const X& y) {
    return x * x + y * y;
  }
  template <class X>
  static auto Lift(const X& x, const X& y, const X& z) {
    return x * x + y * y + z * z;
  }
  template <class A, class B>
  static auto Sum(const A& a, const B& b) {
    return a + b;
  }
  template <class A, class B, class C>
  static auto Sum(const A& a, const B& b, const C& c) {
    return a + b + c;
  }
  template <class A, class B, class C, class D>
  static auto Sum(const A& a, const B& b, const C& c, const D& d) {
    return (a + b) + (c + d);
  }
};

/// Every difference, product and sum rounded to a double on its own: the
/// textbook evaluation, whose sign may be wrong.
struct Doubles : Arithmetic {
  double operator()(const double& p, const double& q) const { return p - q; }
};

/// | bx - ax, by - ay ; cx - ax, cy - ay |: positive when a, b, c turn
/// counterclockwise.
template <class Numbers>
QELEXP_POLYNOMIAL_INLINE auto Orient2d(Numbers& n, const double* a, const double* b, const double* c) {
  const auto bax = n(b[0], a[0]), cay = n(c[1], a[1]);
  const auto bay = n(b[1], a[1]), cax = n(c[0], a[0]);
  return n.Sum(n.Term(bax, cay), -n.Term(bay, cax));
}

/// | a - d ; b - d ; c - d |, along the z column: positive when d lies below
/// the plane of a, b, c seen counterclockwise from above.
template <class Numbers>
QELEXP_POLYNOMIAL_INLINE auto Orient3d(Numbers& n, const double* a, const double* b, const double* c, const double* d) {
  const auto adx = n(a[0], d[0]), ady = n(a[1], d[1]), adz = n(a[2], d[2]);
  const auto bdx = n(b[0], d[0]), bdy = n(b[1], d[1]), bdz = n(b[2], d[2]);
  const auto cdx = n(c[0], d[0]), cdy = n(c[1], d[1]), cdz = n(c[2], d[2]);
  const auto bc = bdx * cdy - cdx * bdy;
  const auto ca = cdx * ady - adx * cdy;
  const auto ab = adx * bdy - bdx * ady;
  return n.Sum(n.Term(adz, bc), n.Term(bdz, ca), n.Term(cdz, ab));
}

/// Orient3d's determinant as a triple product: the same exact value as
/// Orient3d (subtract the first row of | a - d ; b - d ; c - d | from the
/// other two), its leaves the plane's six differences and the query's three.
template <class Numbers>
QELEXP_POLYNOMIAL_INLINE auto Orient3dAgainstPlane(Numbers& n, const double* a, const double* b, const double* c,
                                                   const double* d) {
  const auto bax = n(b[0], a[0]), bay = n(b[1], a[1]), baz = n(b[2], a[2]);
  const auto cax = n(c[0], a[0]), cay = n(c[1], a[1]), caz = n(c[2], a[2]);
  const auto nx = bay * caz - baz * cay;
  const auto ny = baz * cax - bax * caz;
  const auto nz = bax * cay - bay * cax;
  const auto adx = n(a[0], d[0]), ady = n(a[1], d[1]), adz = n(a[2], d[2]);
  return n.Sum(n.Term(adx, nx), n.Term(ady, ny), n.Term(adz, nz));
}

/// The lifted 3 x 3 determinant of a - d, b - d, c - d: positive when d lies
/// inside the circle through the counterclockwise a, b, c.
template <class Numbers>
QELEXP_POLYNOMIAL_INLINE auto InCircle(Numbers& n, const double* a, const double* b, const double* c, const double* d) {
  const auto adx = n(a[0], d[0]), ady = n(a[1], d[1]);
  const auto bdx = n(b[0], d[0]), bdy = n(b[1], d[1]);
  const auto cdx = n(c[0], d[0]), cdy = n(c[1], d[1]);
  const auto bc = bdx * cdy - cdx * bdy;
  const auto ca = cdx * ady - adx * cdy;
  const auto ab = adx * bdy - bdx * ady;
  const auto alift = n.Lift(adx, ady), blift = n.Lift(bdx, bdy), clift = n.Lift(cdx, cdy);
  return n.Sum(n.Term(alift, bc), n.Term(blift, ca), n.Term(clift, ab));
}

/// The lifted 4 x 4 determinant of a - e, ..., d - e: positive when e lies
/// inside the sphere through a, b, c, d, ordered so that Orient3d(a, b, c, d)
/// is positive.
template <class Numbers>
QELEXP_POLYNOMIAL_INLINE auto InSphere(Numbers& n, const double* a, const double* b, const double* c, const double* d, const double* e) {
  const auto aex = n(a[0], e[0]), aey = n(a[1], e[1]), aez = n(a[2], e[2]);
  const auto bex = n(b[0], e[0]), bey = n(b[1], e[1]), bez = n(b[2], e[2]);
  const auto cex = n(c[0], e[0]), cey = n(c[1], e[1]), cez = n(c[2], e[2]);
  const auto dex = n(d[0], e[0]), dey = n(d[1], e[1]), dez = n(d[2], e[2]);
  const auto ab = aex * bey - bex * aey, bc = bex * cey - cex * bey, cd = cex * dey - dex * cey;
  const auto da = dex * aey - aex * dey, ac = aex * cey - cex * aey, bd = bex * dey - dex * bey;
  const auto abc = aez * bc - bez * ac + cez * ab;
  const auto bcd = bez * cd - cez * bd + dez * bc;
  const auto cda = cez * da + dez * ac + aez * cd;
  const auto dab = dez * ab + aez * bd + bez * da;
  const auto alift = n.Lift(aex, aey, aez), blift = n.Lift(bex, bey, bez);
  const auto clift = n.Lift(cex, cey, cez), dlift = n.Lift(dex, dey, dez);
  return n.Sum(n.Term(dlift, abc), -n.Term(clift, dab), n.Term(blift, cda), -n.Term(alift, bcd));
}

}  // namespace QELExpPredicates::Polynomials

#endif  // QELEXP_PREDICATES_INCLUDE_QELEXPPREDICATEPOLYNOMIALS_H
