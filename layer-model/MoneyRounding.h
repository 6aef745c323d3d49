// Rounding of money amounts to kopecks and the zero test of amounts, used wherever amounts are
// computed (linked fields, spreading over a selection, the amendments register).
#pragma once

namespace Umoney {

//! Amount rounded to two decimals, half away from zero; a fraction of hundredths above 0.49999999
//! (within 1e-8 of one half) counts as one half, so 1.0049999999 gives 1.00 and 1.00499999999
//! gives 1.01.
//!
//! Below 1e13 the rule is worked on the amount's shortest decimal text, the number a user typed
//! or the nearest decimal to a computed amount: 1.005 is the decimal 1.005, not the binary value
//! just below it, and gives 1.01; 123,456,789.005 gives .01 and -5,814,932.675 gives -.68. The
//! binary value times 100 in extended precision would round these amounts (and about 40% of the
//! half-kopeck amounts of 8 to 11 digits) the other way, against the digits the user sees. From
//! 1e13 on, where a double holds no kopecks to tell apart, the extended-precision rule applies.
double RoundMoney(double X);
//! Whether |X| < 0.005 (half a kopeck, strict).
bool IsZeroMoney(double X);

}  // namespace Umoney
