; The content the preloader loads: a square that says hello when its first frame runs.
movie version=8 rect=0,2000,0,2000 rate=12
shape 1 form=3 bounds=0,2000,0,2000
  fill solid #E0A030FF
  style move=0,0 fill0=1
  edge 2000 0
  edge 0 2000
  edge -2000 0
  edge 0 -2000
end
place2 1 id=1
script
  push "greeting" "hello from the content"
  VarWrite
  push "content: first frame"
  TraceValue
  ClipStop
end
frame
