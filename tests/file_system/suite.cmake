# Its tests with unreadable folders run apart, without DAC override.
vantiro_add_without_dac_override_run(${suite} ${target})
