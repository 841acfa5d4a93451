#pragma once

// The edge detector's label of a pixel: an edge, not an edge, or not decided yet.
enum BoundIdentifier { BOUND = 0, NOTBOUND = 1, UNKNOWN = 2 };
