// Runs the window that fits the drive until the user leaves.
#pragma once

void RunDialogLoop();
