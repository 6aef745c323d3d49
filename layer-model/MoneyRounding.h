// Rounding of money amounts to kopecks and the zero test of amounts, used wherever amounts are
// computed (linked fields, spreading over a selection, the amendments register).
#pragma once

namespace Umoney {

//! Amount rounded to two decimals, half away from zero; a fraction of hundredths within 1e-8 of
//! one half counts as one half. Worked on the amount's shortest decimal text, so an amount typed
//! as 1.005 is the decimal 1.005 (not the binary value just below it) and gives 1.01.
double RoundMoney(double X);
//! Whether |X| < 0.005 (half a kopeck, strict).
bool IsZeroMoney(double X);

}  // namespace Umoney
