/* A C host of the installed library: the public header compiles as C11 with
   its layout checks, and the four functions link and run. */
#include <brellix.h>
#include <stdio.h>

int main(void) {
  BRLX_Handle decoder = NULL;
  BRLX_Bitstream input = {0};
  BRLX_Frame frame;
  if (BRLX_Create(&decoder, BRLX_NAL_LENGTH_PREFIX, 1) != BRLX_OK || decoder == NULL) {
    return 1;
  }
  if (BRLX_DecodeFrames(decoder, &input) != BRLX_OK || BRLX_GetFrame(decoder, &frame) != BRLX_NO_FRAME) {
    return 2;
  }
  if (BRLX_Destroy(&decoder) != BRLX_OK || decoder != NULL) {
    return 3;
  }
  printf("C host: create, decode, fetch and destroy work\n");
  return 0;
}
