#pragma once

// Degrees Celsius from the ohms of a temperature sensor, interpolated in a table. Beyond the table they give its end.

/// From -50 to 119 degrees.
float Logics_AnalogInput_PT1000_Lookup(float ohms);

/// From -50 to 120 degrees.
float Logics_AnalogInput_NI_1000_LG_Lookup(float ohms);
