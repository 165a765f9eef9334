// Compiled against one layer only: includes the header named by LAYER_HEADER.
// A header of the layer itself or of a layer below builds; one of a higher
// layer must not be found.
#include LAYER_HEADER
