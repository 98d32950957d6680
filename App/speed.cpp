// The speed loop's gains and limit, with values a team can start from (those the parameter
// record falls back to as well).
#include "speed.h"

float Speed_Kp = 2.5f;
float Speed_Ki = 0.5f;
int speedMax = 600;
