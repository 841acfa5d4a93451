#pragma once

// The sums behind the refinement's tile correlation: for a side x side tile and a row
// of displacements of it in a wider window, the window's values, their squares and
// their products with the tile's, each summed in the order of the tile's pixels (row by
// row, each row left to right).

// For d < count: s[d], q[d] and p[d] are the sums over the tile's pixels (r, c) of v,
// v x v and tile[r side + c] x v, v = window[r wide + c + d]. Displacements go eight
// at a time: the window must be readable for 8 x ceil(count / 8) - 1 values past
// (side - 1) wide + side - 1.
// Oracle: the plain loop over d, r, c (TileCorrelation.SumsAreThePlainLoops, at every
// processor level).
void tile_sums(const double* tile, int side, const double* window, int wide, int count, double* s,
               double* q, double* p);
