; A poster drawn on the timeline the way a designer lays it out, without a script: a sky
; of a rotated three-stop linear gradient, a sun of a focal radial gradient interpolated
; in linear RGB that fades out, reflected gradient hills with a stroke, a round window
; (a mask layer) onto stripes with a second mask layer nested inside it over a repeated
; radial glow, clouds seen through a mask clip of two overlapping discs, three discs
; composed in a layer with multiply, screen and difference, a morph shape tweened over
; the frames and lines with square caps, miter joins and a round-capped dot.
movie version=8 rect=0,8000,0,6000 rate=12
background #000000
shape 1 form=3 bounds=0,8000,0,6000
  ; linear: the gradient square turned a quarter and scaled to the stage's height,
  ; navy at the top, rose at 150, sand at the bottom
  fill raw 16 84bd77051206be81770003001b2a6bff96e0708affffffd27fff
  style move=0,0 fill1=1
  edge 8000 0
  edge 0 6000
  edge -8000 0
  edge 0 -6000
end
shape 2 form=3 bounds=-1200,1200,-1200,1200
  ; focal: radius 1200, focal point half way to the left, linear RGB, pale yellow to
  ; orange to a transparent red
  fill raw 19 b92c04b0001300fffbe0ff78ffc040ffffff60300080ff
  style move=1200,0 fill1=1
  curve 0 497 -351 352
  curve -352 351 -497 0
  curve -497 0 -352 -351
  curve -351 -352 0 -497
  curve 0 -497 351 -352
  curve 352 -351 497 0
  curve 497 0 352 351
  curve 351 352 0 497
end
; Hills: two curved tops over one reflected gradient, with a dark outline.
shape 3 form=3 bounds=0,8000,3600,6000
  ; linear, reflected every 2000 twips: dark green to light green
  fill raw 16 b5f40fa031f4000042002e6b3affff7fb050ff
  linestyle 60 #1E3A22FF
  style move=0,4400 fill1=1 line=1
  curve 1200 -900 1200 900
  curve 1400 900 1400 -1200
  curve 1400 -700 1400 800
  style line=0
  edge 0 1800
  edge -8000 0
  edge 0 -1600
end
; The window: a disc as a mask layer, stripes under it, and a nested mask layer (a diamond)
; over a repeated radial glow, seen only where both masks cover it.
shape 4 form=3 bounds=-1300,1300,-1300,1300
  fill solid #000000FF
  style move=1300,0 fill1=1
  curve 0 538 -381 381
  curve -381 381 -538 0
  curve -538 0 -381 -381
  curve -381 -381 0 -538
  curve 0 -538 381 -381
  curve 381 -381 538 0
  curve 538 0 381 381
  curve 381 381 0 538
end
shape 5 form=3 bounds=0,2600,0,2600
  fill solid #F4EEDCFF
  fill solid #3B5BA5FF
  style move=0,0 fill1=1
  edge 400 0
  edge 0 2600
  edge -400 0
  edge 0 -2600
  style move=400,0 fill1=2
  edge 400 0
  edge 0 2600
  edge -400 0
  edge 0 -2600
  style move=800,0 fill1=1
  edge 400 0
  edge 0 2600
  edge -400 0
  edge 0 -2600
  style move=1200,0 fill1=2
  edge 400 0
  edge 0 2600
  edge -400 0
  edge 0 -2600
  style move=1600,0 fill1=1
  edge 400 0
  edge 0 2600
  edge -400 0
  edge 0 -2600
  style move=2000,0 fill1=2
  edge 400 0
  edge 0 2600
  edge -400 0
  edge 0 -2600
  style move=2400,0 fill1=1
  edge 400 0
  edge 0 2600
  edge -400 0
  edge 0 -2600
end
shape 6 form=3 bounds=-900,900,-900,900
  fill solid #000000FF
  style move=0,-900 fill1=1
  edge 900 900
  edge -900 900
  edge -900 -900
  edge 900 -900
end
shape 7 form=3 bounds=-900,900,-900,900
  ; radial, repeated every 900 twips: yellow to orange-red
  fill raw 18 b1c21c20008200ffff80ffffff4000ff
  style move=900,0 fill1=1
  curve 0 373 -264 263
  curve -263 264 -373 0
  curve -373 0 -263 -264
  curve -264 -263 0 -373
  curve 0 -373 264 -263
  curve 263 -264 373 0
  curve 373 0 263 264
  curve 264 263 0 373
end
; Clouds: a mask clip of two overlapping discs over a pale band.
shape 8 form=3 bounds=-500,500,-500,500
  fill solid #000000FF
  style move=500,0 fill1=1
  curve 0 207 -146 147
  curve -147 146 -207 0
  curve -207 0 -147 -146
  curve -146 -147 0 -207
  curve 0 -207 146 -147
  curve 147 -146 207 0
  curve 207 0 147 146
  curve 146 147 0 207
end
shape 9 form=3 bounds=0,8000,0,1400
  fill solid #FFFFFFD0
  style move=0,0 fill1=1
  edge 8000 0
  edge 0 1400
  edge -8000 0
  edge 0 -1400
end
sprite 10 frames=1
  place2 1 id=8 translate=0,0
  place2 2 id=8 translate=600,200 scale=1.2,0.9
  frame
end
; Three discs composed in a clip of its own (a layer): multiply, screen, difference.
shape 11 form=3 bounds=-600,600,-600,600
  fill solid #E04040FF
  style move=600,0 fill1=1
  curve 0 249 -176 175
  curve -175 176 -249 0
  curve -249 0 -175 -176
  curve -176 -175 0 -249
  curve 0 -249 176 -175
  curve 175 -176 249 0
  curve 249 0 175 176
  curve 176 175 0 249
end
shape 12 form=3 bounds=-600,600,-600,600
  fill solid #40C040FF
  style move=600,0 fill1=1
  curve 0 249 -176 175
  curve -175 176 -249 0
  curve -249 0 -175 -176
  curve -176 -175 0 -249
  curve 0 -249 176 -175
  curve 175 -176 249 0
  curve 249 0 175 176
  curve 176 175 0 249
end
shape 13 form=3 bounds=-600,600,-600,600
  fill solid #4060E0FF
  style move=600,0 fill1=1
  curve 0 249 -176 175
  curve -175 176 -249 0
  curve -249 0 -175 -176
  curve -176 -175 0 -249
  curve 0 -249 176 -175
  curve 175 -176 249 0
  curve 249 0 175 176
  curve 176 175 0 249
end
sprite 14 frames=1
  place3 1 id=11 translate=0,0 blend=3
  place3 2 id=12 translate=700,0 blend=4
  place3 3 id=13 translate=350,600 blend=7
  frame
end
; A square that becomes a wider, rounder leaf, its outline thickening and warming.
morph 15 form=2 start=0,1200,0,1200 end=-200,1400,0,1200
  fill solid #3A8FD0FF #F0A020FF
  linestyle 20 120 #FFFFFFFF #602000FF flags=0x20 miter=512
  style move=0,0 fill1=1 line=1
  edge 1200 0
  edge 0 1200
  edge -1200 0
  edge 0 -1200
  endshape
  style move=600,0
  curve 800 0 0 600
  curve 0 600 -800 0
  curve -800 0 0 -600
  curve 0 -600 800 0
end
; Lines: a zigzag with square caps and miter joins, and a dot with round caps.
shape 16 form=4 bounds=-200,3200,-200,1200
  linestyle 120 #FFFFFFFF flags=0x2a0 miter=768
  linestyle 240 #FFFFFFFF
  style move=0,1000 line=1
  edge 600 -800
  edge 600 800
  edge 600 -800
  edge 600 800
  style move=2900,200 line=2
  edge 0 0
end
place2 1 id=1
place2 2 id=2 translate=6300,1500
place2 3 id=3
place2 4 id=4 clipdepth=7 translate=2000,2600
place2 5 id=5 translate=700,1300
place2 6 id=6 clipdepth=7 translate=2000,2600
place2 7 id=7 translate=2000,2600
place2 8 id=10 clipdepth=9 translate=4000,700
place2 9 id=9 translate=0,200
place3 10 id=14 translate=5100,3300 blend=2
place2 11 id=15 ratio=0 translate=6000,4400
place2 12 id=16 translate=300,4600
frame
place2 11 move ratio=8192
frame
place2 11 move ratio=16384
frame
place2 11 move ratio=24576
frame
place2 11 move ratio=32768
frame
place2 11 move ratio=40960
frame
place2 11 move ratio=49152
frame
place2 11 move ratio=57344
frame
place2 11 move ratio=65535
frame
script
  ClipStop
end
frame
