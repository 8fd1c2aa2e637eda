; A picture strip whose thumbnails are buttons made the way an authoring tool makes them
; when a symbol is dropped into the hit frame. The first thumbnail's hit frame is a graphic
; symbol (a card as big as the frame); the second's nests that symbol with a caption strip
; below it, so the caption takes the pointer too; the third's is an animated symbol, of
; which only the first frame counts (its script never runs). A click shows the picture in
; the viewer; Tab outlines the second thumbnail around its whole hit area.
movie version=6 rate=12 rect=0,8000,0,6000
background #F0EEE8

; the pictures as thumbnails, the card behind them (up and over), the caption strip,
; the pictures as the viewer shows them and the big square of the symbol's second frame
shape 1 form=1 bounds=0,1400,0,1000
  fill solid #C05040
  style move=0,0 fill0=1
  edge 1400 0
  edge 0 1000
  edge -1400 0
  edge 0 -1000
end
shape 2 form=1 bounds=0,1400,0,1000
  fill solid #4080C0
  style move=0,0 fill0=1
  edge 1400 0
  edge 0 1000
  edge -1400 0
  edge 0 -1000
end
shape 3 form=1 bounds=0,1400,0,1000
  fill solid #50A060
  style move=0,0 fill0=1
  edge 1400 0
  edge 0 1000
  edge -1400 0
  edge 0 -1000
end
shape 4 form=1 bounds=0,1600,0,1200
  fill solid #FFFFFF
  style move=0,0 fill0=1
  edge 1600 0
  edge 0 1200
  edge -1600 0
  edge 0 -1200
end
shape 5 form=1 bounds=0,1600,0,1200
  fill solid #FFE080
  style move=0,0 fill0=1
  edge 1600 0
  edge 0 1200
  edge -1600 0
  edge 0 -1200
end
shape 6 form=1 bounds=0,1600,0,400
  fill solid #A0A0A0
  style move=0,0 fill0=1
  edge 1600 0
  edge 0 400
  edge -1600 0
  edge 0 -400
end
shape 7 form=1 bounds=0,6000,0,3000
  fill solid #C05040
  style move=0,0 fill0=1
  edge 6000 0
  edge 0 3000
  edge -6000 0
  edge 0 -3000
end
shape 8 form=1 bounds=0,6000,0,3000
  fill solid #4080C0
  style move=0,0 fill0=1
  edge 6000 0
  edge 0 3000
  edge -6000 0
  edge 0 -3000
end
shape 9 form=1 bounds=0,6000,0,3000
  fill solid #50A060
  style move=0,0 fill0=1
  edge 6000 0
  edge 0 3000
  edge -6000 0
  edge 0 -3000
end
shape 11 form=1 bounds=0,3200,0,2400
  fill solid #000000
  style move=0,0 fill0=1
  edge 3200 0
  edge 0 2400
  edge -3200 0
  edge 0 -2400
end

; the hit-frame symbols
sprite 20
  place2 1 id=4
  frame
end
sprite 21
  place2 1 id=20
  place2 2 id=6 translate=0,1300
  frame
end
sprite 22
  place2 1 id=4
  script
    push "the hit frame's script ran"
    TraceValue
  end
  frame
  place2 2 id=11 translate=-800,-600
  frame
end

button 31
  record u 1 2 translate=100,100
  record od 1 2 translate=100,100 mul=320,320,320
  record u 4 1
  record od 5 1
  record h 20 3
  on rollover
    push "hover 1"
    TraceValue
  end
  on release
    push "show 1"
    TraceValue
    TargetFromText "/viewer"
    FrameGoto 1
    TargetFromText ""
  end
end

button 32
  record u 2 2 translate=100,100
  record od 2 2 translate=100,100 mul=320,320,320
  record u 4 1
  record od 5 1
  record h 21 3
  on rollover
    push "hover 2"
    TraceValue
  end
  on release
    push "show 2"
    TraceValue
    TargetFromText "/viewer"
    FrameGoto 2
    TargetFromText ""
  end
end

button 33
  record u 3 2 translate=100,100
  record od 3 2 translate=100,100 mul=320,320,320
  record u 4 1
  record od 5 1
  record h 22 3
  on rollover
    push "hover 3"
    TraceValue
  end
  on release
    push "show 3"
    TraceValue
    TargetFromText "/viewer"
    FrameGoto 3
    TargetFromText ""
  end
end

; the viewer: a picture a frame
sprite 40
  script
    ClipStop
  end
  frame
  place2 1 id=7
  frame
  remove 1
  place2 1 id=8
  frame
  remove 1
  place2 1 id=9
  frame
end

; the strip, the second thumbnail's caption under it, and the viewer
place2 1 id=31 translate=400,400
place2 2 id=32 translate=2400,400
place2 3 id=6 translate=2400,1700
place2 4 id=33 translate=4400,400
place2 5 id=40 name=viewer translate=1000,2500
script
  ClipStop
end
frame
