; The bundled demonstration movie: three seconds of animated vector shapes at 24 frames
; a second, looping. A red disc circles the stage, a blue square turns in the middle and
; a green bar grows and shrinks along the bottom; all have solid fills and dark outlines.
; A radial-gradient sun stands top left, and top right a linear-gradient square is seen
; through a circular mask. The first frame's script counts the loops in a variable.
movie version=8 rect=0,11000,0,8000 rate=24
background #F4F0E6
shape 1 form=3 bounds=-1020,1020,-1020,1020
  fill solid #D8342CFF
  linestyle 40 #301010FF
  style move=1000,0 fill0=1 line=1
  curve 0 414 -293 293
  curve -293 293 -414 0
  curve -414 0 -293 -293
  curve -293 -293 0 -414
  curve 0 -414 293 -293
  curve 293 -293 414 0
  curve 414 0 293 293
  curve 293 293 0 414
end
shape 2 form=3 bounds=-1520,1520,-1520,1520
  fill solid #2C5FD8FF
  linestyle 60 #101830FF
  style move=-1500,-1500 fill0=1 line=1
  edge 3000 0
  edge 0 3000
  edge -3000 0
  edge 0 -3000
end
shape 3 form=3 bounds=0,6020,-320,320
  fill solid #3AA655FF
  linestyle 30 #103018FF
  style move=0,-300 fill0=1 line=1
  edge 6000 0
  edge 0 600
  edge -6000 0
  edge 0 -600
end
shape 4 form=3 bounds=-1500,1500,-1500,1500
  ; radial gradient, pad spread: the gradient square scaled to 3000 twips
  fill raw 0x12 B97705DC00 02 00FFF2A0FF FFE8701CFF
  style move=1500,0 fill0=1
  curve 0 621 -439 439
  curve -439 439 -621 0
  curve -621 0 -439 -439
  curve -439 -439 0 -621
  curve 0 -621 439 -439
  curve 439 -439 621 0
  curve 621 0 439 439
  curve 439 439 0 621
end
shape 5 form=3 bounds=-1500,1500,-1500,1500
  ; linear gradient from violet to cyan across the square
  fill raw 0x10 B97705DC00 02 007B2FF7FF FF2FD3F7FF
  style move=-1500,-1500 fill0=1
  edge 3000 0
  edge 0 3000
  edge -3000 0
  edge 0 -3000
end
place2 1 id=2 scale=1.0000,1.0000 rotate=0.0000,-0.0000 translate=5500,4000
place2 2 id=1 translate=8700,4000
place2 3 id=3 scale=0.1500,1 translate=2500,7300
place2 4 id=4 translate=1800,1800
place2 5 id=1 clipdepth=6 scale=1.3,1.3 translate=9000,1800
place2 6 id=5 rotate=0.5,-0.5 scale=0.866,0.866 translate=9000,1800
script
  push "loops" "loops"
  VarRead
  push 1
  ValueAdd
  VarWrite
end
frame
place2 1 move scale=0.9848,0.9848 rotate=0.1736,-0.1736 translate=5500,4000
place2 2 move translate=8688,4209
place2 3 move scale=0.1516,1 translate=2500,7300
frame
place2 1 move scale=0.9397,0.9397 rotate=0.3420,-0.3420 translate=5500,4000
place2 2 move translate=8651,4417
place2 3 move scale=0.1565,1 translate=2500,7300
frame
place2 1 move scale=0.8660,0.8660 rotate=0.5000,-0.5000 translate=5500,4000
place2 2 move translate=8591,4621
place2 3 move scale=0.1645,1 translate=2500,7300
frame
place2 1 move scale=0.7660,0.7660 rotate=0.6428,-0.6428 translate=5500,4000
place2 2 move translate=8507,4821
place2 3 move scale=0.1756,1 translate=2500,7300
frame
place2 1 move scale=0.6428,0.6428 rotate=0.7660,-0.7660 translate=5500,4000
place2 2 move translate=8400,5014
place2 3 move scale=0.1898,1 translate=2500,7300
frame
place2 1 move scale=0.5000,0.5000 rotate=0.8660,-0.8660 translate=5500,4000
place2 2 move translate=8271,5200
place2 3 move scale=0.2069,1 translate=2500,7300
frame
place2 1 move scale=0.3420,0.3420 rotate=0.9397,-0.9397 translate=5500,4000
place2 2 move translate=8121,5377
place2 3 move scale=0.2269,1 translate=2500,7300
frame
place2 1 move scale=0.1736,0.1736 rotate=0.9848,-0.9848 translate=5500,4000
place2 2 move translate=7951,5543
place2 3 move scale=0.2494,1 translate=2500,7300
frame
place2 1 move scale=0.0000,0.0000 rotate=1.0000,-1.0000 translate=5500,4000
place2 2 move translate=7763,5697
place2 3 move scale=0.2745,1 translate=2500,7300
frame
place2 1 move scale=-0.1736,-0.1736 rotate=0.9848,-0.9848 translate=5500,4000
place2 2 move translate=7557,5839
place2 3 move scale=0.3018,1 translate=2500,7300
frame
place2 1 move scale=-0.3420,-0.3420 rotate=0.9397,-0.9397 translate=5500,4000
place2 2 move translate=7335,5966
place2 3 move scale=0.3312,1 translate=2500,7300
frame
place2 1 move scale=-0.5000,-0.5000 rotate=0.8660,-0.8660 translate=5500,4000
place2 2 move translate=7100,6078
place2 3 move scale=0.3625,1 translate=2500,7300
frame
place2 1 move scale=-0.6428,-0.6428 rotate=0.7660,-0.7660 translate=5500,4000
place2 2 move translate=6852,6175
place2 3 move scale=0.3954,1 translate=2500,7300
frame
place2 1 move scale=-0.7660,-0.7660 rotate=0.6428,-0.6428 translate=5500,4000
place2 2 move translate=6594,6255
place2 3 move scale=0.4296,1 translate=2500,7300
frame
place2 1 move scale=-0.8660,-0.8660 rotate=0.5000,-0.5000 translate=5500,4000
place2 2 move translate=6328,6318
place2 3 move scale=0.4650,1 translate=2500,7300
frame
place2 1 move scale=-0.9397,-0.9397 rotate=0.3420,-0.3420 translate=5500,4000
place2 2 move translate=6056,6364
place2 3 move scale=0.5012,1 translate=2500,7300
frame
place2 1 move scale=-0.9848,-0.9848 rotate=0.1736,-0.1736 translate=5500,4000
place2 2 move translate=5779,6391
place2 3 move scale=0.5380,1 translate=2500,7300
frame
place2 1 move scale=-1.0000,-1.0000 rotate=0.0000,-0.0000 translate=5500,4000
place2 2 move translate=5500,6400
place2 3 move scale=0.5750,1 translate=2500,7300
frame
place2 1 move scale=-0.9848,-0.9848 rotate=-0.1736,0.1736 translate=5500,4000
place2 2 move translate=5221,6391
place2 3 move scale=0.6120,1 translate=2500,7300
frame
place2 1 move scale=-0.9397,-0.9397 rotate=-0.3420,0.3420 translate=5500,4000
place2 2 move translate=4944,6364
place2 3 move scale=0.6488,1 translate=2500,7300
frame
place2 1 move scale=-0.8660,-0.8660 rotate=-0.5000,0.5000 translate=5500,4000
place2 2 move translate=4672,6318
place2 3 move scale=0.6850,1 translate=2500,7300
frame
place2 1 move scale=-0.7660,-0.7660 rotate=-0.6428,0.6428 translate=5500,4000
place2 2 move translate=4406,6255
place2 3 move scale=0.7204,1 translate=2500,7300
frame
place2 1 move scale=-0.6428,-0.6428 rotate=-0.7660,0.7660 translate=5500,4000
place2 2 move translate=4148,6175
place2 3 move scale=0.7546,1 translate=2500,7300
frame
place2 1 move scale=-0.5000,-0.5000 rotate=-0.8660,0.8660 translate=5500,4000
place2 2 move translate=3900,6078
place2 3 move scale=0.7875,1 translate=2500,7300
frame
place2 1 move scale=-0.3420,-0.3420 rotate=-0.9397,0.9397 translate=5500,4000
place2 2 move translate=3665,5966
place2 3 move scale=0.8188,1 translate=2500,7300
frame
place2 1 move scale=-0.1736,-0.1736 rotate=-0.9848,0.9848 translate=5500,4000
place2 2 move translate=3443,5839
place2 3 move scale=0.8482,1 translate=2500,7300
frame
place2 1 move scale=-0.0000,-0.0000 rotate=-1.0000,1.0000 translate=5500,4000
place2 2 move translate=3237,5697
place2 3 move scale=0.8755,1 translate=2500,7300
frame
place2 1 move scale=0.1736,0.1736 rotate=-0.9848,0.9848 translate=5500,4000
place2 2 move translate=3049,5543
place2 3 move scale=0.9006,1 translate=2500,7300
frame
place2 1 move scale=0.3420,0.3420 rotate=-0.9397,0.9397 translate=5500,4000
place2 2 move translate=2879,5377
place2 3 move scale=0.9231,1 translate=2500,7300
frame
place2 1 move scale=0.5000,0.5000 rotate=-0.8660,0.8660 translate=5500,4000
place2 2 move translate=2729,5200
place2 3 move scale=0.9431,1 translate=2500,7300
frame
place2 1 move scale=0.6428,0.6428 rotate=-0.7660,0.7660 translate=5500,4000
place2 2 move translate=2600,5014
place2 3 move scale=0.9602,1 translate=2500,7300
frame
place2 1 move scale=0.7660,0.7660 rotate=-0.6428,0.6428 translate=5500,4000
place2 2 move translate=2493,4821
place2 3 move scale=0.9744,1 translate=2500,7300
frame
place2 1 move scale=0.8660,0.8660 rotate=-0.5000,0.5000 translate=5500,4000
place2 2 move translate=2409,4621
place2 3 move scale=0.9855,1 translate=2500,7300
frame
place2 1 move scale=0.9397,0.9397 rotate=-0.3420,0.3420 translate=5500,4000
place2 2 move translate=2349,4417
place2 3 move scale=0.9935,1 translate=2500,7300
frame
place2 1 move scale=0.9848,0.9848 rotate=-0.1736,0.1736 translate=5500,4000
place2 2 move translate=2312,4209
place2 3 move scale=0.9984,1 translate=2500,7300
frame
place2 1 move scale=1.0000,1.0000 rotate=-0.0000,0.0000 translate=5500,4000
place2 2 move translate=2300,4000
place2 3 move scale=1.0000,1 translate=2500,7300
frame
place2 1 move scale=0.9848,0.9848 rotate=0.1736,-0.1736 translate=5500,4000
place2 2 move translate=2312,3791
place2 3 move scale=0.9984,1 translate=2500,7300
frame
place2 1 move scale=0.9397,0.9397 rotate=0.3420,-0.3420 translate=5500,4000
place2 2 move translate=2349,3583
place2 3 move scale=0.9935,1 translate=2500,7300
frame
place2 1 move scale=0.8660,0.8660 rotate=0.5000,-0.5000 translate=5500,4000
place2 2 move translate=2409,3379
place2 3 move scale=0.9855,1 translate=2500,7300
frame
place2 1 move scale=0.7660,0.7660 rotate=0.6428,-0.6428 translate=5500,4000
place2 2 move translate=2493,3179
place2 3 move scale=0.9744,1 translate=2500,7300
frame
place2 1 move scale=0.6428,0.6428 rotate=0.7660,-0.7660 translate=5500,4000
place2 2 move translate=2600,2986
place2 3 move scale=0.9602,1 translate=2500,7300
frame
place2 1 move scale=0.5000,0.5000 rotate=0.8660,-0.8660 translate=5500,4000
place2 2 move translate=2729,2800
place2 3 move scale=0.9431,1 translate=2500,7300
frame
place2 1 move scale=0.3420,0.3420 rotate=0.9397,-0.9397 translate=5500,4000
place2 2 move translate=2879,2623
place2 3 move scale=0.9231,1 translate=2500,7300
frame
place2 1 move scale=0.1736,0.1736 rotate=0.9848,-0.9848 translate=5500,4000
place2 2 move translate=3049,2457
place2 3 move scale=0.9006,1 translate=2500,7300
frame
place2 1 move scale=0.0000,0.0000 rotate=1.0000,-1.0000 translate=5500,4000
place2 2 move translate=3237,2303
place2 3 move scale=0.8755,1 translate=2500,7300
frame
place2 1 move scale=-0.1736,-0.1736 rotate=0.9848,-0.9848 translate=5500,4000
place2 2 move translate=3443,2161
place2 3 move scale=0.8482,1 translate=2500,7300
frame
place2 1 move scale=-0.3420,-0.3420 rotate=0.9397,-0.9397 translate=5500,4000
place2 2 move translate=3665,2034
place2 3 move scale=0.8188,1 translate=2500,7300
frame
place2 1 move scale=-0.5000,-0.5000 rotate=0.8660,-0.8660 translate=5500,4000
place2 2 move translate=3900,1922
place2 3 move scale=0.7875,1 translate=2500,7300
frame
place2 1 move scale=-0.6428,-0.6428 rotate=0.7660,-0.7660 translate=5500,4000
place2 2 move translate=4148,1825
place2 3 move scale=0.7546,1 translate=2500,7300
frame
place2 1 move scale=-0.7660,-0.7660 rotate=0.6428,-0.6428 translate=5500,4000
place2 2 move translate=4406,1745
place2 3 move scale=0.7204,1 translate=2500,7300
frame
place2 1 move scale=-0.8660,-0.8660 rotate=0.5000,-0.5000 translate=5500,4000
place2 2 move translate=4672,1682
place2 3 move scale=0.6850,1 translate=2500,7300
frame
place2 1 move scale=-0.9397,-0.9397 rotate=0.3420,-0.3420 translate=5500,4000
place2 2 move translate=4944,1636
place2 3 move scale=0.6488,1 translate=2500,7300
frame
place2 1 move scale=-0.9848,-0.9848 rotate=0.1736,-0.1736 translate=5500,4000
place2 2 move translate=5221,1609
place2 3 move scale=0.6120,1 translate=2500,7300
frame
place2 1 move scale=-1.0000,-1.0000 rotate=0.0000,-0.0000 translate=5500,4000
place2 2 move translate=5500,1600
place2 3 move scale=0.5750,1 translate=2500,7300
frame
place2 1 move scale=-0.9848,-0.9848 rotate=-0.1736,0.1736 translate=5500,4000
place2 2 move translate=5779,1609
place2 3 move scale=0.5380,1 translate=2500,7300
frame
place2 1 move scale=-0.9397,-0.9397 rotate=-0.3420,0.3420 translate=5500,4000
place2 2 move translate=6056,1636
place2 3 move scale=0.5012,1 translate=2500,7300
frame
place2 1 move scale=-0.8660,-0.8660 rotate=-0.5000,0.5000 translate=5500,4000
place2 2 move translate=6328,1682
place2 3 move scale=0.4650,1 translate=2500,7300
frame
place2 1 move scale=-0.7660,-0.7660 rotate=-0.6428,0.6428 translate=5500,4000
place2 2 move translate=6594,1745
place2 3 move scale=0.4296,1 translate=2500,7300
frame
place2 1 move scale=-0.6428,-0.6428 rotate=-0.7660,0.7660 translate=5500,4000
place2 2 move translate=6852,1825
place2 3 move scale=0.3954,1 translate=2500,7300
frame
place2 1 move scale=-0.5000,-0.5000 rotate=-0.8660,0.8660 translate=5500,4000
place2 2 move translate=7100,1922
place2 3 move scale=0.3625,1 translate=2500,7300
frame
place2 1 move scale=-0.3420,-0.3420 rotate=-0.9397,0.9397 translate=5500,4000
place2 2 move translate=7335,2034
place2 3 move scale=0.3312,1 translate=2500,7300
frame
place2 1 move scale=-0.1736,-0.1736 rotate=-0.9848,0.9848 translate=5500,4000
place2 2 move translate=7557,2161
place2 3 move scale=0.3018,1 translate=2500,7300
frame
place2 1 move scale=-0.0000,-0.0000 rotate=-1.0000,1.0000 translate=5500,4000
place2 2 move translate=7763,2303
place2 3 move scale=0.2745,1 translate=2500,7300
frame
place2 1 move scale=0.1736,0.1736 rotate=-0.9848,0.9848 translate=5500,4000
place2 2 move translate=7951,2457
place2 3 move scale=0.2494,1 translate=2500,7300
frame
place2 1 move scale=0.3420,0.3420 rotate=-0.9397,0.9397 translate=5500,4000
place2 2 move translate=8121,2623
place2 3 move scale=0.2269,1 translate=2500,7300
frame
place2 1 move scale=0.5000,0.5000 rotate=-0.8660,0.8660 translate=5500,4000
place2 2 move translate=8271,2800
place2 3 move scale=0.2069,1 translate=2500,7300
frame
place2 1 move scale=0.6428,0.6428 rotate=-0.7660,0.7660 translate=5500,4000
place2 2 move translate=8400,2986
place2 3 move scale=0.1898,1 translate=2500,7300
frame
place2 1 move scale=0.7660,0.7660 rotate=-0.6428,0.6428 translate=5500,4000
place2 2 move translate=8507,3179
place2 3 move scale=0.1756,1 translate=2500,7300
frame
place2 1 move scale=0.8660,0.8660 rotate=-0.5000,0.5000 translate=5500,4000
place2 2 move translate=8591,3379
place2 3 move scale=0.1645,1 translate=2500,7300
frame
place2 1 move scale=0.9397,0.9397 rotate=-0.3420,0.3420 translate=5500,4000
place2 2 move translate=8651,3583
place2 3 move scale=0.1565,1 translate=2500,7300
frame
place2 1 move scale=0.9848,0.9848 rotate=-0.1736,0.1736 translate=5500,4000
place2 2 move translate=8688,3791
place2 3 move scale=0.1516,1 translate=2500,7300
frame
