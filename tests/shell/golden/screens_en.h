// The program's English screens, beside the German ones in screens.h. Rows are written
// without their trailing blanks.
#pragma once

#include <string_view>

namespace golden::english {

// The main menu at the first start, while the bar stands on item 0.
inline constexpr std::string_view kMainMenu = R"(
   ORBEL-3D      Version 1.0

   ╔════════════════════════════════════════════════════════════════════════╗
   ║                                                                        ║
   ║   Select the menu item you want and press <Return>!                    ║
   ║                                                                        ║
   ║                                                                        ║
   ║   <H> Help......About this program                                     ║
   ║                                                                        ║
   ║   <T> Depth.....Choose the depth image (TIEFE.PCX)                     ║
   ║                                                                        ║
   ║   <M> Pattern...Choose the pattern (MUSTER.PCX)                        ║
   ║                                                                        ║
   ║   <B> Build.....Start making the Orbel-3D picture                      ║
   ║                                                                        ║
   ║   <S> Save......Choose where the picture goes (Monitor)                ║
   ║                                                                        ║
   ║   <I> Invert....The relief is normal                                   ║
   ║                                                                        ║
   ║   <Q> Quit......Leave the program                                      ║
   ║                                                                        ║
   ╚════════════════════════════════════════════════════════════════════════╝)";

// The help screen; rows 1 and 25 are in 112, all the rest in the normal attribute.
inline constexpr std::string_view kHelp = R"(
   ORBEL-3D      Version 1.0

  The program ORBEL-3D makes autostereograms. For this it needs two
  input pictures in PCX format:

  1. A pattern, which gives the autostereogram the look of its
     surface. This file should be in the folder MUSTER.

  2. A picture that holds the depth hidden in the autostereogram. The grey
     level of each pixel becomes its depth (the darker, the deeper). This
     depth image file should be in the folder TIEFE.

  It is best to make your first autostereograms from the sample files
  that come with the program (e.g. MUSTER.PCX and TIEFE.PCX). You can
  paint pictures of your own with any drawing program that saves
  in PCX format.

  The picture can either be shown on the monitor or be saved as a PCX
  file in the folder ORBEL.

  Select a menu item with the cursor keys or by typing the letter in
  its brackets. The Return key then carries out the selected menu
  item.

   Back to the main menu with <Esc>)";

// The output medium dialog.
inline constexpr std::string_view kOutputMedium = R"(
   ORBEL-3D      Version 1.0













       <D> Disk.........Save as a PCX file

       <M> Monitor......Show the picture on the monitor







   Back to the main menu with <Esc>)";

// The file name dialog asking whether to overwrite ORBEL.PCX.
inline constexpr std::string_view kOverwriteName = R"(
   ORBEL-3D      Version 1.0





      ╔══════════════════════════════════════════════════════════════════╗
      ║                                                                  ║
      ║                    Output file name: ORBEL   .PCX                ║
      ║                                                                  ║
      ║    Overwrite the existing file? <Return>=yes, <Esc>=no           ║
      ║                                                                  ║
      ╚══════════════════════════════════════════════════════════════════╝

       <D> Disk.........Save as a PCX file

       <M> Monitor......Show the picture on the monitor







   Back to the main menu with <Esc>)";

// The file name dialog after an empty name.
inline constexpr std::string_view kInvalidName = R"(
   ORBEL-3D      Version 1.0





      ╔══════════════════════════════════════════════════════════════════╗
      ║                                                                  ║
      ║                    Output file name: ________.PCX                ║
      ║                                                                  ║
      ║           This file name is not valid, please change it!         ║
      ║                                                                  ║
      ╚══════════════════════════════════════════════════════════════════╝

       <D> Disk.........Save as a PCX file

       <M> Monitor......Show the picture on the monitor







   Back to the main menu with <Esc>)";

// The depth image choice with the selector open on TIEFE; row 3, the title with the
// temporary path, is left out.
inline constexpr std::string_view kDepthChoice = R"(


<title>
       │  TIEFE   .PCX    ..\                                           │
       │                                                                │
       │                                                                │
       │                                                                │
       │                                                                │
       │                                                                │
       │                                                                │
       │                                                                │
       ╘════════════════════════════════════════════════════════════════╛


                Please choose the depth file and press <Return>!

                                  <Esc> = Cancel

                        <A>..<Z> = Change the drive)";

// The run's question before it replaces ORBEL.PCX.
inline constexpr std::string_view kRunOverwrite = R"(






      ╔══════════════════════════════════════════════════════════════════╗
      ║                                                                  ║
      ║    Overwrite the existing file ORBEL.PCX?                        ║
      ║                                                                  ║
      ║    <Return>=yes, <Esc>=no                                        ║
      ║                                                                  ║
      ╚══════════════════════════════════════════════════════════════════╝)";

// The progress box of a run into ORBEL.PCX, at its start.
inline constexpr std::string_view kProgress = R"(









                   ╔═══════════════════════════════════════╗
                   ║                                       ║
                   ║    ORBEL-3D is making ORBEL.PCX       ║
                   ║                                       ║
                   ║    0   percent                        ║
                   ║                                       ║
                   ║    Cancel with <Esc>                  ║
                   ║                                       ║
                   ╚═══════════════════════════════════════╝)";

}  // namespace golden::english
